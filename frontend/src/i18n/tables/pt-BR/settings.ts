// Portuguese of Brazil (draft translation): the settings group of the string tree.
import type { Tree } from "../../format";

export const settings: Tree = {
  title: "Configurações",
  backToWallet: "Voltar à carteira",
  display: {
    title: "Tela",
    advanced: "Modo avançado: todos os detalhes e ferramentas",
    textSize: "Tamanho do texto",
    highContrast: "Alto contraste",
    theme: "Cores",
    themeSystem: "Seguir o sistema",
    themeLight: "Claro",
    themeDark: "Escuro",
  },
};
