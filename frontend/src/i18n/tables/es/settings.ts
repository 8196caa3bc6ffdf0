// Spanish (draft translation): the settings group of the string tree.
import type { Tree } from "../../format";

export const settings: Tree = {
  title: "Ajustes",
  backToWallet: "Volver a la cartera",
  display: {
    title: "Pantalla",
    advanced: "Modo avanzado: todos los detalles y herramientas",
    textSize: "Tamaño del texto",
    highContrast: "Alto contraste",
    theme: "Colores",
    themeSystem: "Seguir al sistema",
    themeLight: "Claro",
    themeDark: "Oscuro",
  },
};
