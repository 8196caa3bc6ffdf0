// Portuguese of Brazil (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} segundo", other: "{1} segundos" },
  approvalPaused: "Aprovações pausadas por {1} depois de um pedido cancelado.",
  approvalOpen: "Já há outra aprovação aberta. Responda a ela primeiro e depois tente de novo.",
  zeroAmount: "O valor precisa ser maior que zero.",
  xmrOpensWhenUnlocked: "O XMR abre quando esta carteira está desbloqueada.",
  xmrNotFoundYet: "Seu XMR ainda não foi encontrado, então nada pode ser enviado. Tente de novo depois que a varredura terminar.",
  xmrAmount: "Digite o valor em XMR como um número com no máximo 12 casas decimais, por exemplo 0,5.",
  xmrNothingToConfirm: "Não há nenhum pagamento de XMR esperando confirmação.",
  xmrDeclined: "Você não aprovou, então nada foi enviado. Você pode confirmar de novo ou cancelar.",
  xmrScanDamaged: "Não foi possível ler os registros salvos da varredura de XMR, então eles foram deixados de lado e seu XMR está sendo procurado de novo. Até terminar, um pagamento a caminho pode aparecer como disponível.",
  xmrFeeRose: "A taxa da rede Monero subiu acima do máximo que esta carteira paga por unidade de tamanho desde que você revisou o pagamento, então nada foi enviado. Revise de novo.",
  xmrNotWhatWasShown: "Isto não é o que foi mostrado para confirmar. Volte e comece de novo.",
  xmrNodes: "Nós Monero suficientes não responderam para fazer o pagamento. Nada foi enviado: tente de novo daqui a pouco.",
  xmrBuild: "Não foi possível montar o pagamento. Nada foi enviado.",
  xmrRingRetry: "A escolha dos chamarizes de privacidade deste pagamento falhou antes; tentar de novo conta aos nós mais sobre quais moedas são suas, então precisa do seu aval. Nada foi enviado. Escolha \"Tentar de novo\" para seguir; usar outros nós Monero antes é melhor.",
  xmrNotEnough: "Não há XMR suficiente para este valor e a taxa da rede. Nada foi enviado: tente um pouco menos.",
  xmrFeeTooHigh: "A taxa da rede seria de {1}, mais do que qualquer pagamento deveria custar; nada foi assinado.",
  xmrRecordMismatch: "O registro da carteira de uma saída não confere; faça a varredura de novo antes de enviar.",
  xmrBehind: "A carteira está atrás da cadeia Monero; deixe-a alcançar e depois envie.",
  xmrTooManyInputs: "Este valor precisa de mais de {1} moedas desta carteira em um só pagamento; envie menos ou envie em partes.",
  xmrGivenUpUnspendable: "Um pagamento abandonado antes ainda pode chegar à rede, então o próximo pagamento precisa gastar uma das moedas dele, e nenhuma pode ser gasta agora; tente mais tarde.",
} satisfies Tree;
