// Portuguese of Brazil (draft translation): the common group of the string tree.
import type { Tree } from "../../format";

export const common: Tree = {
  language: "Idioma",
  draftTranslation: "Tradução provisória, ainda não revisada por um falante nativo. Se algo parecer errado ou confuso, mude para inglês antes de enviar dinheiro ou alterar uma configuração de segurança.",
  somethingWentWrong: "Algo deu errado.",
  starting: "Iniciando…",
  back: "Voltar",
  connectionTitle: "Como este app se conecta",
  connectionIntro: "Você pode mudar isso depois em Configurações. Se não tiver certeza, mantenha o nó completo: é a opção mais segura.",
  testNetworkBadge: "Rede de teste: estas moedas não têm valor",
  setupStep: "Etapa {1} de {2}",
  setupProgress: "Progresso da configuração",
  priceNote: "Os valores em dólar aparecem quando o SLVB tiver um preço de mercado.",
  approveHint: "Seu computador pergunta mais uma vez, em uma janela própria, mostrando o valor e o endereço. Nada é enviado até você aprovar lá.",
  approveMoveHint: "Seu computador pergunta mais uma vez, em uma janela própria, mostrando o valor. Nada acontece até você aprovar lá.",
  passwordTooShort: "Use pelo menos 8 caracteres.",
  passwordsDiffer: "As duas senhas não coincidem.",
  qrOfAddress: "Código QR do seu endereço",
  loading: "Carregando…",
  stillLoading: "Ainda carregando. A carteira está ocupada, muitas vezes sincronizando uma moeda. Esta parte aparece assim que responder.",
  couldNotLoad: "Esta parte não pôde carregar: {error}",
  retry: "Tentar de novo",
  screenFailed: "Algo deu errado nesta tela",
  screenFailedHint: "O resto do aplicativo continua funcionando. Recarregar tenta esta tela de novo.",
  reload: "Recarregar",
  backToHome: "Voltar ao Início",
};
