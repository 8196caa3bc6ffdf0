// The other coins' refusals as the program writes them, and the few lines
// that are also refusals, in the page's languages (their sync lines, the
// states of their payments and their history notes cross as phrases).
// Their groups fill "{1}", "{2}"; the groups named in `decimals` are
// numbers the program writes with "." and the page shows with the
// language's decimal sign.
import type { LanguageCode } from "./languages";

type Texts = Record<LanguageCode, string>;

export interface Line {
  pattern: RegExp;
  decimals?: readonly number[];
  // Groups that hold a reason the program gives (REASONS), shown in the
  // page's words when the page knows it.
  reasons?: readonly number[];
  texts: Texts;
}

// Why a server's answer couldn't be used, as the program words it inside
// its lines ("… couldn't be checked: <reason>. …"): none is left, the
// reasons cross as phrases of their own.
export const REASONS: readonly Line[] = [];

export const CORE_LINES: readonly Line[] = [
  // The other coins' send errors
  {
    pattern: /^You didn't approve it, so nothing was sent\. You can confirm it again or cancel it\.$/,
    texts: {
      en: "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.",
      es: "No lo aprobaste, así que no se envió nada. Puedes confirmarlo otra vez o cancelarlo.",
      "pt-BR": "Você não aprovou, então nada foi enviado. Você pode confirmar de novo ou cancelar.",
      ru: "Вы не подтвердили, поэтому ничего не отправлено. Можно подтвердить ещё раз или отменить.",
      "zh-CN": "你没有批准，所以什么都没有发送。你可以再次确认或取消。",
    },
  },
  {
    pattern: /^You didn't approve it, so nothing was sent\. You can send it again, or go back and change it\.$/,
    texts: {
      en: "You didn't approve it, so nothing was sent. You can send it again, or go back and change it.",
      es: "No lo aprobaste, así que no se envió nada. Puedes enviarlo otra vez, o volver y cambiarlo.",
      "pt-BR": "Você não aprovou, então nada foi enviado. Você pode enviar de novo, ou voltar e alterar.",
      ru: "Вы не подтвердили, поэтому ничего не отправлено. Можно отправить ещё раз или вернуться и изменить.",
      "zh-CN": "你没有批准，所以什么都没有发送。你可以再次发送，或返回修改。",
    },
  },
  {
    pattern: /^This is not what was shown for confirming\. Go back and start again\.$/,
    texts: {
      en: "This is not what was shown for confirming. Go back and start again.",
      es: "Esto no es lo que se mostró para confirmar. Vuelve atrás y empieza de nuevo.",
      "pt-BR": "Isto não é o que foi mostrado para confirmar. Volte e comece de novo.",
      ru: "Это не то, что было показано для подтверждения. Вернитесь и начните заново.",
      "zh-CN": "这不是确认时显示的内容。请返回重新开始。",
    },
  },
  {
    pattern: /^There is no (Bitcoin|Litecoin) payment waiting to be confirmed\.$/,
    texts: {
      en: "There is no {1} payment waiting to be confirmed.",
      es: "No hay ningún pago de {1} esperando confirmación.",
      "pt-BR": "Não há nenhum pagamento {1} aguardando confirmação.",
      ru: "Нет платежа {1}, ожидающего подтверждения.",
      "zh-CN": "没有等待确认的 {1} 付款。",
    },
  },
  {
    pattern: /^That payment isn't in this wallet\.$/,
    texts: {
      en: "That payment isn't in this wallet.",
      es: "Ese pago no está en esta billetera.",
      "pt-BR": "Esse pagamento não está nesta carteira.",
      ru: "Этого платежа нет в этом кошельке.",
      "zh-CN": "这个钱包里没有那笔付款。",
    },
  },
  // The approval dialog's own refusals
  {
    pattern: /^Another approval is already open\. Answer that one first, then try again\.$/,
    texts: {
      en: "Another approval is already open. Answer that one first, then try again.",
      es: "Ya hay otra aprobación abierta. Respóndela primero y vuelve a intentarlo.",
      "pt-BR": "Já há outra aprovação aberta. Responda a ela primeiro e tente de novo.",
      ru: "Уже открыт другой запрос на подтверждение. Сначала ответьте на него, затем попробуйте снова.",
      "zh-CN": "已经有另一个批准窗口打开。请先回答那个，然后再试。",
    },
  },
  {
    pattern: /^This was refused because a key was held down when it would have asked you\. Take your hands off the keyboard and try again\.$/,
    texts: {
      en: "This was refused because a key was held down when it would have asked you. Take your hands off the keyboard and try again.",
      es: "Se rechazó porque había una tecla pulsada cuando te lo iba a preguntar. Quita las manos del teclado y vuelve a intentarlo.",
      "pt-BR": "Isto foi recusado porque uma tecla estava pressionada quando ia perguntar a você. Tire as mãos do teclado e tente de novo.",
      ru: "Отклонено: когда должен был появиться вопрос, была нажата клавиша. Уберите руки с клавиатуры и попробуйте снова.",
      "zh-CN": "已拒绝，因为要询问你时有按键被按住。请把手从键盘上移开，然后再试。",
    },
  },
];
