// Spanish (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { one: "{1} segundo", other: "{1} segundos" },
  approvalPaused: "Aprobaciones en pausa durante {1} tras una solicitud cancelada.",
  approvalOpen: "Ya hay otra aprobación abierta. Respóndela primero y luego inténtalo de nuevo.",
  zeroAmount: "La cantidad debe ser mayor que cero.",
  xmrOpensWhenUnlocked: "XMR se abre cuando esta cartera está desbloqueada.",
  xmrNotFoundYet: "Tu XMR aún no se ha encontrado, así que no se puede enviar nada. Inténtalo de nuevo cuando haya terminado el escaneo.",
  xmrAmount: "Escribe la cantidad en XMR como un número con 12 decimales como máximo, por ejemplo 0,5.",
  xmrNothingToConfirm: "No hay ningún pago de XMR esperando confirmación.",
  xmrDeclined: "No lo aprobaste, así que no se envió nada. Puedes confirmarlo de nuevo o cancelarlo.",
  xmrScanDamaged: "No se pudieron leer los registros guardados del escaneo de XMR, así que se apartaron y se está buscando tu XMR de nuevo. Hasta que termine, un pago en camino puede aparecer como disponible.",
  xmrFeeRose: "La comisión de red de Monero subió por encima del máximo que esta cartera paga por unidad de tamaño desde que revisaste el pago, así que no se envió nada. Revísalo de nuevo.",
  xmrNotWhatWasShown: "Esto no es lo que se mostró para confirmar. Vuelve atrás y empieza de nuevo.",
  xmrNodes: "No respondieron suficientes nodos de Monero para hacer el pago. No se envió nada: inténtalo de nuevo en un momento.",
  xmrBuild: "No se pudo preparar el pago. No se envió nada.",
  xmrRingRetry: "Elegir los señuelos de privacidad de este pago falló antes; volver a intentarlo les dice a los nodos más sobre qué monedas son tuyas, así que necesita tu aprobación. No se envió nada. Elige «Intentar de nuevo» para seguir; es mejor usar antes otros nodos de Monero.",
  xmrNotEnough: "No hay suficiente XMR para esta cantidad y la comisión de red. No se envió nada: prueba con un poco menos.",
  xmrFeeTooHigh: "La comisión de red sería de {1}, más de lo que debería costar cualquier pago; no se firmó nada.",
  xmrRecordMismatch: "El registro de la cartera de una salida no coincide; vuelve a escanear antes de enviar.",
  xmrBehind: "La cartera va por detrás de la cadena de Monero; deja que se ponga al día y luego envía.",
  xmrTooManyInputs: "Esta cantidad necesita más de {1} monedas de esta cartera en un solo pago; envía menos o envíalo por partes.",
  xmrGivenUpUnspendable: "Un pago abandonado antes aún puede llegar a la red, así que el próximo pago debe gastar una de sus monedas, y ninguna se puede gastar ahora mismo; inténtalo más tarde.",
} satisfies Tree;
