// The other coins' lines as the program writes them (their sync lines, the
// states of their payments, their history notes and their refusals) in the
// page's languages. Their groups fill "{1}", "{2}"; the groups named in
// `decimals` are numbers the program writes with "." and the page shows with
// the language's decimal sign.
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
// its lines ("… couldn't be checked: <reason>. …").
export const REASONS: readonly Line[] = [
  {
    pattern: /^the server could not be reached$/,
    texts: {
      en: "the server could not be reached",
      es: "no se pudo contactar con el servidor",
      "pt-BR": "não foi possível contatar o servidor",
      ru: "не удалось связаться с сервером",
      "zh-CN": "无法连接服务器",
    },
  },
  {
    pattern: /^the server's answer was too long$/,
    texts: {
      en: "the server's answer was too long",
      es: "la respuesta del servidor era demasiado larga",
      "pt-BR": "a resposta do servidor era longa demais",
      ru: "ответ сервера слишком длинный",
      "zh-CN": "服务器的回答太长",
    },
  },
  {
    pattern: /^the server's answer could not be read$/,
    texts: {
      en: "the server's answer could not be read",
      es: "no se pudo leer la respuesta del servidor",
      "pt-BR": "não foi possível ler a resposta do servidor",
      ru: "не удалось прочитать ответ сервера",
      "zh-CN": "无法读取服务器的回答",
    },
  },
  {
    pattern: /^the server refused the request \((.+)\)$/,
    texts: {
      en: "the server refused the request ({1})",
      es: "el servidor rechazó la solicitud ({1})",
      "pt-BR": "o servidor recusou o pedido ({1})",
      ru: "сервер отклонил запрос ({1})",
      "zh-CN": "服务器拒绝了请求（{1}）",
    },
  },
  {
    pattern: /^the server is on another (Ethereum|Solana) network$/,
    texts: {
      en: "the server is on another {1} network",
      es: "el servidor está en otra red de {1}",
      "pt-BR": "o servidor está em outra rede {1}",
      ru: "сервер работает в другой сети {1}",
      "zh-CN": "服务器在另一个 {1} 网络上",
    },
  },
  {
    pattern: /^(Ethereum|Solana) servers disagree about this balance, so it isn't shown$/,
    texts: {
      en: "{1} servers disagree about this balance, so it isn't shown",
      es: "los servidores de {1} no coinciden sobre este saldo, así que no se muestra",
      "pt-BR": "os servidores {1} discordam sobre este saldo, então ele não é mostrado",
      ru: "серверы {1} расходятся насчёт этого баланса, поэтому он не показан",
      "zh-CN": "{1} 服务器对这个余额说法不一，所以不显示",
    },
  },
  {
    pattern: /^not enough (Ethereum|Solana) servers answered \((\d+) of (\d+) needed\)$/,
    texts: {
      en: "not enough {1} servers answered ({2} of {3} needed)",
      es: "no respondieron suficientes servidores de {1} ({2} de {3} necesarios)",
      "pt-BR": "não responderam servidores {1} suficientes ({2} de {3} necessários)",
      ru: "ответило недостаточно серверов {1} ({2} из {3} нужных)",
      "zh-CN": "回答的 {1} 服务器不够（需要 {3} 台，只有 {2} 台）",
    },
  },
  {
    pattern: /^Ethereum's servers wouldn't search that many blocks at once$/,
    texts: {
      en: "Ethereum's servers wouldn't search that many blocks at once",
      es: "los servidores de Ethereum no buscan tantos bloques a la vez",
      "pt-BR": "os servidores Ethereum não pesquisam tantos blocos de uma vez",
      ru: "серверы Ethereum не ищут по стольким блокам сразу",
      "zh-CN": "Ethereum 服务器不肯一次搜索这么多区块",
    },
  },
  {
    pattern: /^no server answered$/,
    texts: { en: "no server answered", es: "ningún servidor respondió", "pt-BR": "nenhum servidor respondeu", ru: "ни один сервер не ответил", "zh-CN": "没有服务器回答" },
  },
  {
    pattern: /^no answer$/,
    texts: { en: "no answer", es: "sin respuesta", "pt-BR": "sem resposta", ru: "нет ответа", "zh-CN": "没有回答" },
  },
  {
    pattern: /^not enough Monero nodes answered$/,
    texts: {
      en: "not enough Monero nodes answered",
      es: "no respondieron suficientes nodos de Monero",
      "pt-BR": "não responderam nós Monero suficientes",
      ru: "ответило недостаточно узлов Monero",
      "zh-CN": "回答的 Monero 节点不够",
    },
  },
];

const BTC_LTC = "(Bitcoin|Litecoin)";
const NUMBER = "(\\d+(?:\\.\\d+)?)";

export const CORE_LINES: readonly Line[] = [
  // Bitcoin and Litecoin
  {
    pattern: new RegExp(`^Up to date with the ${BTC_LTC} network\\.$`),
    texts: {
      en: "Up to date with the {1} network.",
      es: "Al día con la red de {1}.",
      "pt-BR": "Em dia com a rede {1}.",
      ru: "Синхронизировано с сетью {1}.",
      "zh-CN": "已与 {1} 网络同步。",
    },
  },
  {
    pattern: new RegExp(`^Connecting to the ${BTC_LTC} network\u2026$`),
    texts: {
      en: "Connecting to the {1} network\u2026",
      es: "Conectando con la red de {1}\u2026",
      "pt-BR": "Conectando à rede {1}\u2026",
      ru: "Подключение к сети {1}\u2026",
      "zh-CN": "正在连接 {1} 网络\u2026",
    },
  },
  {
    pattern: new RegExp(`^${BTC_LTC} isn't syncing: (.+)$`, "s"),
    texts: {
      en: "{1} isn't syncing: {2}",
      es: "{1} no se está sincronizando: {2}",
      "pt-BR": "{1} não está sincronizando: {2}",
      ru: "{1} не синхронизируется: {2}",
      "zh-CN": "{1} 没有在同步：{2}",
    },
  },
  {
    pattern: new RegExp(`^${BTC_LTC} peers disagree: your (BTC|LTC) balance may be incomplete\\. Using your own ${BTC_LTC} node is safest\\.$`),
    texts: {
      en: "{1} peers disagree: your {2} balance may be incomplete. Using your own {3} node is safest.",
      es: "Los nodos de {1} no coinciden: tu saldo de {2} puede estar incompleto. Lo más seguro es usar tu propio nodo de {3}.",
      "pt-BR": "Os nós de {1} discordam: seu saldo de {2} pode estar incompleto. O mais seguro é usar o seu próprio nó {3}.",
      ru: "Узлы {1} расходятся: баланс {2} может быть неполным. Надёжнее всего использовать собственный узел {3}.",
      "zh-CN": "{1} 节点说法不一：你的 {2} 余额可能不完整。使用你自己的 {3} 节点最安全。",
    },
  },
  {
    pattern: /^Restoring Litecoin history: block ([\d,]+) of ([\d,]+)\. This can take an hour; your balance shows when it is done\.$/,
    texts: {
      en: "Restoring Litecoin history: block {1} of {2}. This can take an hour; your balance shows when it is done.",
      es: "Recuperando el historial de Litecoin: bloque {1} de {2}. Puede tardar una hora; tu saldo aparece cuando termine.",
      "pt-BR": "Restaurando o histórico de Litecoin: bloco {1} de {2}. Isso pode levar uma hora; seu saldo aparece quando terminar.",
      ru: "Восстановление истории Litecoin: блок {1} из {2}. Это может занять час; баланс появится, когда всё будет готово.",
      "zh-CN": "正在恢复 Litecoin 历史：第 {1} 个区块，共 {2} 个。这可能需要一小时；完成后会显示你的余额。",
    },
  },
  {
    pattern: /^Your computer's clock looks wrong, so Litecoin can't sync until it's right\. Check this computer's date and time\.$/,
    texts: {
      en: "Your computer's clock looks wrong, so Litecoin can't sync until it's right. Check this computer's date and time.",
      es: "El reloj de tu computadora parece incorrecto, así que Litecoin no puede sincronizarse hasta que esté bien. Revisa la fecha y la hora de esta computadora.",
      "pt-BR": "O relógio do seu computador parece errado, então o Litecoin não pode sincronizar até que esteja certo. Verifique a data e a hora deste computador.",
      ru: "Часы компьютера, похоже, идут неверно, поэтому Litecoin не может синхронизироваться, пока их не исправят. Проверьте дату и время на этом компьютере.",
      "zh-CN": "你电脑的时钟似乎不对，所以在改正之前 Litecoin 无法同步。请检查这台电脑的日期和时间。",
    },
  },
  {
    pattern: /^Payments from before block ([\d,]+) \((.+)\) aren't looked for\.$/,
    texts: {
      en: "Payments from before block {1} ({2}) aren't looked for.",
      es: "No se buscan los pagos anteriores al bloque {1} ({2}).",
      "pt-BR": "Pagamentos anteriores ao bloco {1} ({2}) não são procurados.",
      ru: "Платежи до блока {1} ({2}) не ищутся.",
      "zh-CN": "不会查找区块 {1}（{2}）之前的付款。",
    },
  },
  {
    pattern: new RegExp(`^Using only the ${BTC_LTC} node at (\\S+), as Solvenby was told when it started: it alone decides what this wallet sees, so use only your own\\.$`),
    texts: {
      en: "Using only the {1} node at {2}, as Solvenby was told when it started: it alone decides what this wallet sees, so use only your own.",
      es: "Se usa solo el nodo de {1} en {2}, como se le indicó a Solvenby al iniciarse: solo él decide lo que ve esta billetera, así que usa solo uno tuyo.",
      "pt-BR": "Usando só o nó {1} em {2}, como o Solvenby foi instruído ao iniciar: só ele decide o que esta carteira vê, então use apenas um seu.",
      ru: "Используется только узел {1} по адресу {2}, как было указано при запуске Solvenby: только он решает, что видит этот кошелёк, поэтому используйте только собственный.",
      "zh-CN": "只使用位于 {2} 的 {1} 节点（Solvenby 启动时被指定）：这个钱包看到什么全由它决定，所以只用你自己的节点。",
    },
  },
  {
    pattern: new RegExp(`^The ${BTC_LTC} wallet opens when this wallet is unlocked\\.$`),
    texts: {
      en: "The {1} wallet opens when this wallet is unlocked.",
      es: "La billetera de {1} se abre cuando se desbloquea esta billetera.",
      "pt-BR": "A carteira {1} abre quando esta carteira é desbloqueada.",
      ru: "Кошелёк {1} откроется, когда этот кошелёк будет разблокирован.",
      "zh-CN": "解锁这个钱包后，{1} 钱包就会打开。",
    },
  },
  {
    // The switches are on the Coins tab, which Advanced mode shows.
    pattern: /^(Bitcoin|Litecoin|ETH|SOL|XMR) is off\. You can turn it on in Settings, under Advanced\.$/,
    texts: {
      en: "{1} is off. Turn on Advanced mode in Settings, then switch {1} on under Coins.",
      es: "{1} está desactivado. Activa el modo avanzado en Ajustes y luego activa {1} en Monedas.",
      "pt-BR": "{1} está desativado. Ative o modo avançado em Configurações e depois ligue {1} em Moedas.",
      ru: "{1} выключен. Включите расширенный режим в настройках, затем включите {1} в разделе «Монеты».",
      "zh-CN": "{1} 已关闭。请先在设置中打开高级模式，然后在“币种”中开启 {1}。",
    },
  },
  {
    pattern: /^(Bitcoin|Litecoin|ETH|SOL|XMR) is off\.$/,
    texts: {
      en: "{1} is off.",
      es: "{1} está desactivado.",
      "pt-BR": "{1} está desativado.",
      ru: "{1} выключен.",
      "zh-CN": "{1} 已关闭。",
    },
  },
  {
    pattern: /^(ETH|XMR) opens when this wallet is unlocked\.$/,
    texts: {
      en: "{1} opens when this wallet is unlocked.",
      es: "{1} se abre cuando se desbloquea esta billetera.",
      "pt-BR": "{1} abre quando esta carteira é desbloqueada.",
      ru: "{1} откроется, когда этот кошелёк будет разблокирован.",
      "zh-CN": "解锁这个钱包后，{1} 就会打开。",
    },
  },
  {
    pattern: /^received; it can be sent on after 1 more block \(about (\d+) minutes\), once it is very unlikely to be reversed$/,
    texts: {
      en: "received; it can be sent on after 1 more block (about {1} minutes), once it is very unlikely to be reversed",
      es: "recibido; se podrá enviar tras 1 bloque más (unos {1} minutos), cuando sea muy improbable que se revierta",
      "pt-BR": "recebido; poderá ser enviado após mais 1 bloco (cerca de {1} minutos), quando for muito improvável que seja revertido",
      ru: "получено; можно будет отправить дальше через 1 блок (около {1} мин), когда отмена станет очень маловероятной",
      "zh-CN": "已收到；再过 1 个区块（大约 {1} 分钟）、几乎不可能被撤销后即可转出",
    },
  },
  {
    pattern: /^received; it can be sent on after (\d+) more blocks \(about (\d+) minutes\), once it is very unlikely to be reversed$/,
    texts: {
      en: "received; it can be sent on after {1} more blocks (about {2} minutes), once it is very unlikely to be reversed",
      es: "recibido; se podrá enviar tras {1} bloques más (unos {2} minutos), cuando sea muy improbable que se revierta",
      "pt-BR": "recebido; poderá ser enviado após mais {1} blocos (cerca de {2} minutos), quando for muito improvável que seja revertido",
      ru: "получено; можно будет отправить дальше через несколько блоков ({1}, около {2} мин), когда отмена станет очень маловероятной",
      "zh-CN": "已收到；再过 {1} 个区块（大约 {2} 分钟）、几乎不可能被撤销后即可转出",
    },
  },
  // Ethereum and Solana
  {
    pattern: /^Asking (Ethereum|Solana) servers for your balance\u2026$/,
    texts: {
      en: "Asking {1} servers for your balance\u2026",
      es: "Consultando tu saldo a los servidores de {1}\u2026",
      "pt-BR": "Perguntando seu saldo aos servidores {1}\u2026",
      ru: "Запрашиваем баланс у серверов {1}\u2026",
      "zh-CN": "正在向 {1} 服务器查询你的余额\u2026",
    },
  },
  {
    pattern: /^Asking (Ethereum|Solana) servers for your history\u2026$/,
    texts: {
      en: "Asking {1} servers for your history\u2026",
      es: "Consultando tu historial a los servidores de {1}\u2026",
      "pt-BR": "Perguntando seu histórico aos servidores {1}\u2026",
      ru: "Запрашиваем историю у серверов {1}\u2026",
      "zh-CN": "正在向 {1} 服务器查询你的历史\u2026",
    },
  },
  {
    pattern: /^Checked by your own (Ethereum|Solana) node\.$/,
    texts: {
      en: "Checked by your own {1} node.",
      es: "Comprobado por tu propio nodo de {1}.",
      "pt-BR": "Verificado pelo seu próprio nó {1}.",
      ru: "Проверено вашим собственным узлом {1}.",
      "zh-CN": "已由你自己的 {1} 节点核对。",
    },
  },
  {
    pattern: /^Checked by (\d+) (Ethereum|Solana) servers run by different companies\.$/,
    texts: {
      en: "Checked by {1} {2} servers run by different companies.",
      es: "Comprobado por {1} servidores de {2} de empresas distintas.",
      "pt-BR": "Verificado por {1} servidores {2} de empresas diferentes.",
      ru: "Проверено серверами {2} разных компаний: {1}.",
      "zh-CN": "已由不同公司运营的 {1} 台 {2} 服务器核对。",
    },
  },
  {
    pattern: /^Checked by (Ethereum|Solana) servers run by different companies\.$/,
    texts: {
      en: "Checked by {1} servers run by different companies.",
      es: "Comprobado por servidores de {1} de empresas distintas.",
      "pt-BR": "Verificado por servidores {1} de empresas diferentes.",
      ru: "Проверено серверами {1} разных компаний.",
      "zh-CN": "已由不同公司运营的 {1} 服务器核对。",
    },
  },
  {
    pattern: /^Your SOL history couldn't be checked: Solana servers stopped listing it partway\. It will be tried again\.$/,
    texts: {
      en: "Your SOL history couldn't be checked: Solana servers stopped listing it partway. It will be tried again.",
      es: "No se pudo comprobar tu historial de SOL: los servidores de Solana dejaron de listarlo a medias. Se volverá a intentar.",
      "pt-BR": "Não foi possível verificar seu histórico de SOL: os servidores Solana pararam de listá-lo no meio. Será tentado de novo.",
      ru: "Не удалось проверить историю SOL: серверы Solana перестали выдавать её на середине. Попробуем ещё раз.",
      "zh-CN": "无法核对你的 SOL 历史：Solana 服务器列到一半就停了。稍后会再试。",
    },
  },
  {
    pattern: /^Your (ETH|SOL) balance couldn't be checked: (.+)\. It will be tried again\.$/s,
    reasons: [2],
    texts: {
      en: "Your {1} balance couldn't be checked: {2}. It will be tried again.",
      es: "No se pudo comprobar tu saldo de {1}: {2}. Se volverá a intentar.",
      "pt-BR": "Não foi possível verificar seu saldo de {1}: {2}. Será tentado de novo.",
      ru: "Не удалось проверить баланс {1}: {2}. Попробуем ещё раз.",
      "zh-CN": "无法核对你的 {1} 余额：{2}。稍后会再试。",
    },
  },
  {
    pattern: /^Your (ETH|SOL|USDC) history couldn't be checked: (.+)\. It will be tried again\.$/s,
    reasons: [2],
    texts: {
      en: "Your {1} history couldn't be checked: {2}. It will be tried again.",
      es: "No se pudo comprobar tu historial de {1}: {2}. Se volverá a intentar.",
      "pt-BR": "Não foi possível verificar seu histórico de {1}: {2}. Será tentado de novo.",
      ru: "Не удалось проверить историю {1}: {2}. Попробуем ещё раз.",
      "zh-CN": "无法核对你的 {1} 历史：{2}。稍后会再试。",
    },
  },
  {
    pattern: /^Your ETH and USDC history couldn't be checked: (.+)\. It will be tried again\.$/s,
    reasons: [1],
    texts: {
      en: "Your ETH and USDC history couldn't be checked: {1}. It will be tried again.",
      es: "No se pudo comprobar tu historial de ETH y USDC: {1}. Se volverá a intentar.",
      "pt-BR": "Não foi possível verificar seu histórico de ETH e USDC: {1}. Será tentado de novo.",
      ru: "Не удалось проверить историю ETH и USDC: {1}. Попробуем ещё раз.",
      "zh-CN": "无法核对你的 ETH 和 USDC 历史：{1}。稍后会再试。",
    },
  },
  {
    pattern: /^Your USDC balance couldn't be checked: (.+)\.$/s,
    reasons: [1],
    texts: {
      en: "Your USDC balance couldn't be checked: {1}.",
      es: "No se pudo comprobar tu saldo de USDC: {1}.",
      "pt-BR": "Não foi possível verificar seu saldo de USDC: {1}.",
      ru: "Не удалось проверить баланс USDC: {1}.",
      "zh-CN": "无法核对你的 USDC 余额：{1}。",
    },
  },
  {
    pattern: /^Your XMR couldn't be checked: (.+)\. It will be tried again\.$/s,
    reasons: [1],
    texts: {
      en: "Your XMR couldn't be checked: {1}. It will be tried again.",
      es: "No se pudo comprobar tu XMR: {1}. Se volverá a intentar.",
      "pt-BR": "Não foi possível verificar seu XMR: {1}. Será tentado de novo.",
      ru: "Не удалось проверить XMR: {1}. Попробуем ещё раз.",
      "zh-CN": "无法核对你的 XMR：{1}。稍后会再试。",
    },
  },
  {
    pattern: /^(\d+) (Ethereum|Solana) servers run by different companies agree, but another said something else\. Using your own (Ethereum|Solana) node is safest\.$/,
    texts: {
      en: "{1} {2} servers run by different companies agree, but another said something else. Using your own {3} node is safest.",
      es: "{1} servidores de {2} de empresas distintas coinciden, pero otro dijo algo diferente. Lo más seguro es usar tu propio nodo de {3}.",
      "pt-BR": "{1} servidores {2} de empresas diferentes concordam, mas outro disse algo diferente. O mais seguro é usar o seu próprio nó {3}.",
      ru: "Серверы {2} разных компаний ({1}) согласны, но ещё один ответил иначе. Надёжнее всего использовать собственный узел {3}.",
      "zh-CN": "不同公司运营的 {1} 台 {2} 服务器说法一致，但另一台说法不同。使用你自己的 {3} 节点最安全。",
    },
  },
  {
    pattern: /^(Ethereum|Solana) servers run by different companies agree on your history, but another said something else\. Using your own (Ethereum|Solana) node is safest\.$/,
    texts: {
      en: "{1} servers run by different companies agree on your history, but another said something else. Using your own {2} node is safest.",
      es: "Los servidores de {1} de empresas distintas coinciden en tu historial, pero otro dijo algo diferente. Lo más seguro es usar tu propio nodo de {2}.",
      "pt-BR": "Servidores {1} de empresas diferentes concordam sobre seu histórico, mas outro disse algo diferente. O mais seguro é usar o seu próprio nó {2}.",
      ru: "Серверы {1} разных компаний согласны насчёт вашей истории, но ещё один ответил иначе. Надёжнее всего использовать собственный узел {2}.",
      "zh-CN": "不同公司运营的 {1} 服务器对你的历史说法一致，但另一台说法不同。使用你自己的 {2} 节点最安全。",
    },
  },
  {
    pattern: /^Some USDC payments couldn't be checked because Ethereum servers disagree\. What they agree on is shown; the rest is asked again\.$/,
    texts: {
      en: "Some USDC payments couldn't be checked because Ethereum servers disagree. What they agree on is shown; the rest is asked again.",
      es: "Algunos pagos de USDC no se pudieron comprobar porque los servidores de Ethereum no coinciden. Se muestra aquello en lo que coinciden; lo demás se vuelve a consultar.",
      "pt-BR": "Alguns pagamentos de USDC não puderam ser verificados porque os servidores Ethereum discordam. O que eles concordam é mostrado; o resto é perguntado de novo.",
      ru: "Некоторые платежи USDC не удалось проверить: серверы Ethereum расходятся. Показано то, в чём они согласны; остальное запрашивается снова.",
      "zh-CN": "部分 USDC 付款无法核对，因为 Ethereum 服务器说法不一。显示的是它们一致的部分；其余会再次查询。",
    },
  },
  {
    pattern: /^Some Solana payments couldn't be checked because servers disagree\.$/,
    texts: {
      en: "Some Solana payments couldn't be checked because servers disagree.",
      es: "Algunos pagos de Solana no se pudieron comprobar porque los servidores no coinciden.",
      "pt-BR": "Alguns pagamentos de Solana não puderam ser verificados porque os servidores discordam.",
      ru: "Некоторые платежи Solana не удалось проверить: серверы расходятся.",
      "zh-CN": "部分 Solana 付款无法核对，因为服务器说法不一。",
    },
  },
  {
    pattern: /^ETH received is worked out from your balance, so the sender isn't shown\. ETH received before Ethereum block ([\d,]+) \((.+)\) isn't listed\.$/,
    texts: {
      en: "ETH received is worked out from your balance, so the sender isn't shown. ETH received before Ethereum block {1} ({2}) isn't listed.",
      es: "El ETH recibido se calcula a partir de tu saldo, así que no se muestra el remitente. No se lista el ETH recibido antes del bloque {1} de Ethereum ({2}).",
      "pt-BR": "O ETH recebido é calculado a partir do seu saldo, então o remetente não aparece. ETH recebido antes do bloco {1} do Ethereum ({2}) não é listado.",
      ru: "Полученный ETH вычисляется по балансу, поэтому отправитель не показан. ETH, полученный до блока Ethereum {1} ({2}), не показывается.",
      "zh-CN": "收到的 ETH 是根据你的余额推算的，所以不显示付款方。Ethereum 区块 {1}（{2}）之前收到的 ETH 不会列出。",
    },
  },
  {
    pattern: /^USDC payments before Ethereum block ([\d,]+) \((.+)\) aren't listed\.$/,
    texts: {
      en: "USDC payments before Ethereum block {1} ({2}) aren't listed.",
      es: "No se listan los pagos de USDC anteriores al bloque {1} de Ethereum ({2}).",
      "pt-BR": "Pagamentos de USDC anteriores ao bloco {1} do Ethereum ({2}) não são listados.",
      ru: "Платежи USDC до блока Ethereum {1} ({2}) не показываются.",
      "zh-CN": "Ethereum 区块 {1}（{2}）之前的 USDC 付款不会列出。",
    },
  },
  {
    pattern: /^This Ethereum account also made payments that weren't sent from this wallet, so some ETH received may be missing from the list\.$/,
    texts: {
      en: "This Ethereum account also made payments that weren't sent from this wallet, so some ETH received may be missing from the list.",
      es: "Esta cuenta de Ethereum también hizo pagos que no se enviaron desde esta billetera, así que puede faltar ETH recibido en la lista.",
      "pt-BR": "Esta conta Ethereum também fez pagamentos que não foram enviados desta carteira, então pode faltar ETH recebido na lista.",
      ru: "С этого счёта Ethereum были и платежи не из этого кошелька, поэтому часть полученного ETH может отсутствовать в списке.",
      "zh-CN": "这个 Ethereum 账户还有不是从这个钱包发出的付款，所以列表里可能缺少部分收到的 ETH。",
    },
  },
  // The states of an Ethereum payment
  {
    pattern: /^Final$/,
    texts: { en: "Final", es: "Definitivo", "pt-BR": "Definitivo", ru: "Окончательно", "zh-CN": "已最终确认" },
  },
  {
    pattern: /^Waiting to go into a block$/,
    texts: {
      en: "Waiting to go into a block",
      es: "Esperando entrar en un bloque",
      "pt-BR": "Aguardando entrar em um bloco",
      ru: "Ждёт включения в блок",
      "zh-CN": "等待进入区块",
    },
  },
  {
    pattern: /^Confirming: final in about (\d+) minutes$/,
    texts: {
      en: "Confirming: final in about {1} minutes",
      es: "Confirmando: definitivo en unos {1} minutos",
      "pt-BR": "Confirmando: definitivo em cerca de {1} minutos",
      ru: "Подтверждается: станет окончательным примерно через {1} мин",
      "zh-CN": "确认中：大约 {1} 分钟后最终确认",
    },
  },
  {
    pattern: /^Failed: the network refused it, and only the fee was paid$/,
    texts: {
      en: "Failed: the network refused it, and only the fee was paid",
      es: "Falló: la red lo rechazó y solo se pagó la comisión",
      "pt-BR": "Falhou: a rede recusou e só a taxa foi paga",
      ru: "Не прошёл: сеть отклонила его, списана только комиссия",
      "zh-CN": "失败：网络拒绝了它，只付了手续费",
    },
  },
  {
    pattern: /^Cancelled: only the fee was paid$/,
    texts: {
      en: "Cancelled: only the fee was paid",
      es: "Cancelado: solo se pagó la comisión",
      "pt-BR": "Cancelado: só a taxa foi paga",
      ru: "Отменён: списана только комиссия",
      "zh-CN": "已取消：只付了手续费",
    },
  },
  {
    pattern: /^Didn't go through: another payment from this account took its place$/,
    texts: {
      en: "Didn't go through: another payment from this account took its place",
      es: "No se realizó: otro pago de esta cuenta ocupó su lugar",
      "pt-BR": "Não foi concluído: outro pagamento desta conta tomou o lugar dele",
      ru: "Не прошёл: его место занял другой платёж с этого счёта",
      "zh-CN": "未成功：这个账户的另一笔付款取代了它",
    },
  },
  {
    pattern: /^Didn't go through: no Ethereum server had it$/,
    texts: {
      en: "Didn't go through: no Ethereum server had it",
      es: "No se realizó: ningún servidor de Ethereum lo tenía",
      "pt-BR": "Não foi concluído: nenhum servidor Ethereum o tinha",
      ru: "Не прошёл: его не было ни на одном сервере Ethereum",
      "zh-CN": "未成功：没有任何 Ethereum 服务器收到它",
    },
  },
  // Monero
  {
    pattern: /^Asking Monero nodes for your XMR\u2026$/,
    texts: {
      en: "Asking Monero nodes for your XMR\u2026",
      es: "Consultando tu XMR a los nodos de Monero\u2026",
      "pt-BR": "Perguntando seu XMR aos nós Monero\u2026",
      ru: "Запрашиваем ваш XMR у узлов Monero\u2026",
      "zh-CN": "正在向 Monero 节点查询你的 XMR\u2026",
    },
  },
  {
    pattern: /^Up to date, checked by the local Monero node\.$/,
    texts: {
      en: "Up to date, checked by the local Monero node.",
      es: "Al día, comprobado por el nodo local de Monero.",
      "pt-BR": "Em dia, verificado pelo nó Monero local.",
      ru: "Синхронизировано, проверено локальным узлом Monero.",
      "zh-CN": "已同步，由本地 Monero 节点核对。",
    },
  },
  {
    pattern: /^Up to date, checked by Monero nodes of two different operators\.$/,
    texts: {
      en: "Up to date, checked by Monero nodes of two different operators.",
      es: "Al día, comprobado por nodos de Monero de dos operadores distintos.",
      "pt-BR": "Em dia, verificado por nós Monero de dois operadores diferentes.",
      ru: "Синхронизировано, проверено узлами Monero двух разных операторов.",
      "zh-CN": "已同步，由两个不同运营方的 Monero 节点核对。",
    },
  },
  {
    pattern: /^Looking for your XMR\u2026 Amounts may be missing until it's done\.$/,
    texts: {
      en: "Looking for your XMR\u2026 Amounts may be missing until it's done.",
      es: "Buscando tu XMR\u2026 Pueden faltar importes hasta que termine.",
      "pt-BR": "Procurando seu XMR\u2026 Valores podem faltar até terminar.",
      ru: "Ищем ваш XMR\u2026 Пока поиск не закончен, суммы могут быть неполными.",
      "zh-CN": "正在查找你的 XMR\u2026 完成之前金额可能不全。",
    },
  },
  {
    pattern: /^Looking for your XMR: block ([\d,]+) of ([\d,]+) \(([\d,]+) to go\)\. Amounts may be missing until it's done\.$/,
    texts: {
      en: "Looking for your XMR: block {1} of {2} ({3} to go). Amounts may be missing until it's done.",
      es: "Buscando tu XMR: bloque {1} de {2} (faltan {3}). Pueden faltar importes hasta que termine.",
      "pt-BR": "Procurando seu XMR: bloco {1} de {2} (faltam {3}). Valores podem faltar até terminar.",
      ru: "Ищем ваш XMR: блок {1} из {2} (осталось {3}). Пока поиск не закончен, суммы могут быть неполными.",
      "zh-CN": "正在查找你的 XMR：第 {1} 个区块，共 {2} 个（还剩 {3} 个）。完成之前金额可能不全。",
    },
  },
  {
    pattern: /^Tell the wallet about when you made it, so it can find your XMR\.$/,
    texts: {
      en: "Tell the wallet about when you made it, so it can find your XMR.",
      es: "Indica a la billetera más o menos cuándo la creaste, para que encuentre tu XMR.",
      "pt-BR": "Diga à carteira mais ou menos quando você a criou, para que ela encontre seu XMR.",
      ru: "Укажите, примерно когда вы создали кошелёк, чтобы он нашёл ваш XMR.",
      "zh-CN": "告诉钱包你大约何时创建了它，这样它才能找到你的 XMR。",
    },
  },
  // Amounts typed into a send form
  {
    pattern: new RegExp(`^Enter the amount as a number(?: above zero)?, for example ${NUMBER}\\.?$`),
    decimals: [1],
    texts: {
      en: "Enter the amount as a number, for example {1}.",
      es: "Escribe la cantidad como un número, por ejemplo {1}.",
      "pt-BR": "Digite o valor como um número, por exemplo {1}.",
      ru: "Введите сумму числом, например {1}.",
      "zh-CN": "请以数字输入金额，例如 {1}。",
    },
  },
  {
    pattern: new RegExp(`^Enter the amount in (\\w+) as a number, for example ${NUMBER}\\.?$`),
    decimals: [2],
    texts: {
      en: "Enter the amount in {1} as a number, for example {2}.",
      es: "Escribe la cantidad en {1} como un número, por ejemplo {2}.",
      "pt-BR": "Digite o valor em {1} como um número, por exemplo {2}.",
      ru: "Введите сумму в {1} числом, например {2}.",
      "zh-CN": "请以数字输入 {1} 金额，例如 {2}。",
    },
  },
  {
    pattern: new RegExp(`^Enter the amount in (\\w+) as a number with at most (\\d+) decimal places, for example ${NUMBER}\\.?$`),
    decimals: [3],
    texts: {
      en: "Enter the amount in {1} as a number with at most {2} decimal places, for example {3}.",
      es: "Escribe la cantidad en {1} como un número con {2} decimales como máximo, por ejemplo {3}.",
      "pt-BR": "Digite o valor em {1} como um número com no máximo {2} casas decimais, por exemplo {3}.",
      ru: "Введите сумму в {1} числом, не больше {2} знаков после запятой, например {3}.",
      "zh-CN": "请以数字输入 {1} 金额，最多 {2} 位小数，例如 {3}。",
    },
  },
  {
    pattern: /^Enter the (\w+) amount as a number above zero\.?$/,
    texts: {
      en: "Enter the {1} amount as a number above zero.",
      es: "Escribe la cantidad de {1} como un número mayor que cero.",
      "pt-BR": "Digite o valor em {1} como um número maior que zero.",
      ru: "Введите сумму {1} числом больше нуля.",
      "zh-CN": "请以大于零的数字输入 {1} 金额。",
    },
  },
  {
    pattern: new RegExp(`^Enter the self-stake as a number, for example ${NUMBER}\\.?$`),
    decimals: [1],
    texts: {
      en: "Enter the self-stake as a number, for example {1}.",
      es: "Escribe el stake propio como un número, por ejemplo {1}.",
      "pt-BR": "Digite o stake próprio como um número, por exemplo {1}.",
      ru: "Введите собственный стейк числом, например {1}.",
      "zh-CN": "请以数字输入自有质押，例如 {1}。",
    },
  },
  // A speed-up of a Bitcoin or Litecoin payment the network doesn't take
  {
    pattern: new RegExp(`^The ${BTC_LTC} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up\\. Nothing was sent: it is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. Nothing was sent: it is still on its way as it was.",
      es: "La red de {1} no acepta reemplazar un pago que está esperando, así que este pago no se puede acelerar. No se envió nada: sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceita substituir um pagamento que está aguardando, então este pagamento não pode ser acelerado. Nada foi enviado: ele continua a caminho como estava.",
      ru: "Сеть {1} не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Ничего не отправлено: платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受替换等待中的付款，所以这笔付款无法加速。没有发送任何东西：它仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^The ${BTC_LTC} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up\\. It is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. It is still on its way as it was.",
      es: "La red de {1} no acepta reemplazar un pago que está esperando, así que este pago no se puede acelerar. Sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceita substituir um pagamento que está aguardando, então este pagamento não pode ser acelerado. Ele continua a caminho como estava.",
      ru: "Сеть {1} не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受替换等待中的付款，所以这笔付款无法加速。它仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^The ${BTC_LTC} network wouldn't take the faster payment \\((.+)\\), so nothing was sent\\. The payment is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network wouldn't take the faster payment ({2}), so nothing was sent. The payment is still on its way as it was.",
      es: "La red de {1} no aceptó el pago más rápido ({2}), así que no se envió nada. El pago sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceitou o pagamento mais rápido ({2}), então nada foi enviado. O pagamento continua a caminho como estava.",
      ru: "Сеть {1} не приняла более быстрый платёж ({2}), поэтому ничего не отправлено. Платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受更快的付款（{2}），所以没有发送任何东西。这笔付款仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^Your ${BTC_LTC} node didn't answer whether it would take the faster payment, so nothing was sent\\. Try again in a moment\\.$`),
    texts: {
      en: "Your {1} node didn't answer whether it would take the faster payment, so nothing was sent. Try again in a moment.",
      es: "Tu nodo de {1} no respondió si aceptaría el pago más rápido, así que no se envió nada. Inténtalo de nuevo en un momento.",
      "pt-BR": "Seu nó {1} não respondeu se aceitaria o pagamento mais rápido, então nada foi enviado. Tente de novo em instantes.",
      ru: "Ваш узел {1} не ответил, примет ли он более быстрый платёж, поэтому ничего не отправлено. Попробуйте ещё раз чуть позже.",
      "zh-CN": "你的 {1} 节点没有回答是否接受更快的付款，所以没有发送任何东西。请稍后再试。",
    },
  },
  {
    pattern: /^Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up\. It is still on its way as it was\.$/,
    texts: {
      en: "Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up. It is still on its way as it was.",
      es: "Los nodos de Litecoin no aceptan reemplazar un pago en espera salvo que se configuren para ello, y no hay un nodo de Litecoin tuyo al que preguntar, así que este pago no se puede acelerar. Sigue en camino como estaba.",
      "pt-BR": "Os nós Litecoin não aceitam substituir um pagamento em espera a menos que sejam configurados para isso, e não há um nó Litecoin seu para perguntar, então este pagamento não pode ser acelerado. Ele continua a caminho como estava.",
      ru: "Узлы Litecoin не принимают замену ожидающего платежа, если их так не настроить, а вашего узла Litecoin, чтобы спросить, нет, поэтому ускорить этот платёж нельзя. Платёж идёт, как и шёл.",
      "zh-CN": "Litecoin 节点除非专门设置，否则不接受替换等待中的付款，而你没有自己的 Litecoin 节点可问，所以这笔付款无法加速。它仍按原样在途中。",
    },
  },
  // The other coins' send errors
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent once a block holds that payment$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent once a block holds that payment.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar cuando un bloque incluya ese pago.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos quando um bloco incluir esse pagamento.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить, когда этот платёж попадёт в блок.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 要等该付款进入区块后才能花。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent in 1 more block$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent in 1 more block.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar dentro de 1 bloque más.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos daqui a mais 1 bloco.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить через 1 блок.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 再过 1 个区块即可花。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent in (\d+) more blocks$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent in {5} more blocks.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar dentro de {5} bloques más.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos daqui a mais {5} blocos.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить через несколько блоков ({5}).",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 再过 {5} 个区块即可花。",
    },
  },
  {
    pattern: /^not enough XMR can be spent now in one payment: (\S+ XMR), and the payment needs its amount and a network fee$/,
    texts: {
      en: "Not enough XMR can be spent now in one payment: {1}, and the payment needs its amount and a network fee.",
      es: "No hay suficiente XMR para gastar ahora en un solo pago: {1}, y el pago necesita su cantidad y una comisión de red.",
      "pt-BR": "Não há XMR suficiente para gastar agora em um só pagamento: {1}, e o pagamento precisa do valor e de uma taxa da rede.",
      ru: "Сейчас недостаточно XMR для одного платежа: {1}, а платежу нужны сумма и комиссия сети.",
      "zh-CN": "现在单笔付款可花的 XMR 不够：{1}，而付款需要金额加网络手续费。",
    },
  },
  {
    pattern: /^not enough XMR can be spent now in one payment: (\S+ XMR), and the payment needs its amount and a network fee; (\S+ XMR) of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block$/,
    texts: {
      en: "Not enough XMR can be spent now in one payment: {1}, and the payment needs its amount and a network fee. {2} of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block.",
      es: "No hay suficiente XMR para gastar ahora en un solo pago: {1}, y el pago necesita su cantidad y una comisión de red. {2} de cambio de un pago en camino vuelven con su bloque y se pueden gastar 10 bloques después, unos 20 minutos tras ese bloque.",
      "pt-BR": "Não há XMR suficiente para gastar agora em um só pagamento: {1}, e o pagamento precisa do valor e de uma taxa da rede. {2} de troco de um pagamento a caminho voltam com o bloco dele e podem ser gastos 10 blocos depois, cerca de 20 minutos após esse bloco.",
      ru: "Сейчас недостаточно XMR для одного платежа: {1}, а платежу нужны сумма и комиссия сети. Сдача {2} от платежа в пути вернётся с его блоком, и её можно будет потратить через 10 блоков, примерно через 20 минут после этого блока.",
      "zh-CN": "现在单笔付款可花的 XMR 不够：{1}，而付款需要金额加网络手续费。在途付款的找零 {2} 随其区块回来，10 个区块后（该区块后约 20 分钟）即可花。",
    },
  },
  {
    pattern: /^the amount is too small to send on the (Bitcoin|Litecoin) network$/,
    texts: {
      en: "The amount is too small to send on the {1} network.",
      es: "La cantidad es demasiado pequeña para enviarla en la red de {1}.",
      "pt-BR": "O valor é pequeno demais para enviar na rede {1}.",
      ru: "Сумма слишком мала для отправки в сети {1}.",
      "zh-CN": "金额太小，无法在 {1} 网络上发送。",
    },
  },
  {
    pattern: /^(?:the fee rate|The fee) must be between 1 and 1000 sat\/vB\.?$/,
    texts: {
      en: "The fee must be between 1 and 1000 sat/vB.",
      es: "La comisión debe estar entre 1 y 1000 sat/vB.",
      "pt-BR": "A taxa deve ficar entre 1 e 1000 sat/vB.",
      ru: "Комиссия должна быть от 1 до 1000 sat/vB.",
      "zh-CN": "手续费必须在 1 到 1000 sat/vB 之间。",
    },
  },
  {
    pattern: /^not enough spendable ETH: (\S+ ETH) needed with the network fee, (\S+ ETH) can be spent now \(ETH received is spendable once final, about 13 minutes\)$/,
    texts: {
      en: "Not enough ETH can be spent: {1} is needed with the network fee, {2} can be spent now (ETH received can be spent once final, in about 13 minutes).",
      es: "No hay suficiente ETH para gastar: se necesitan {1} con la comisión de red y ahora se pueden gastar {2} (el ETH recibido se puede gastar cuando es definitivo, en unos 13 minutos).",
      "pt-BR": "Não há ETH suficiente para gastar: são necessários {1} com a taxa da rede e agora podem ser gastos {2} (o ETH recebido pode ser gasto quando for definitivo, em cerca de 13 minutos).",
      ru: "Недостаточно ETH: нужно {1} вместе с комиссией сети, а сейчас можно потратить {2} (полученный ETH можно тратить, когда он станет окончательным, примерно через 13 минут).",
      "zh-CN": "可花的 ETH 不够：含网络手续费需要 {1}，现在可花 {2}（收到的 ETH 在最终确认后可花，大约 13 分钟）。",
    },
  },
  {
    pattern: /^not enough spendable USDC: (\S+ USDC) can be spent now \(USDC received is spendable once final, about 13 minutes\)$/,
    texts: {
      en: "Not enough USDC can be spent: {1} can be spent now (USDC received can be spent once final, in about 13 minutes).",
      es: "No hay suficiente USDC para gastar: ahora se pueden gastar {1} (el USDC recibido se puede gastar cuando es definitivo, en unos 13 minutos).",
      "pt-BR": "Não há USDC suficiente para gastar: agora podem ser gastos {1} (o USDC recebido pode ser gasto quando for definitivo, em cerca de 13 minutos).",
      ru: "Недостаточно USDC: сейчас можно потратить {1} (полученный USDC можно тратить, когда он станет окончательным, примерно через 13 минут).",
      "zh-CN": "可花的 USDC 不够：现在可花 {1}（收到的 USDC 在最终确认后可花，大约 13 分钟）。",
    },
  },
  {
    pattern: /^not enough spendable SOL: (\S+ SOL) needed with the network fee, (\S+ SOL) can be spent now \(Solana's rent minimum stays in the account\)$/,
    texts: {
      en: "Not enough SOL can be spent: {1} is needed with the network fee, {2} can be spent now (Solana's rent minimum stays in the account).",
      es: "No hay suficiente SOL para gastar: se necesitan {1} con la comisión de red y ahora se pueden gastar {2} (el mínimo de renta de Solana se queda en la cuenta).",
      "pt-BR": "Não há SOL suficiente para gastar: são necessários {1} com a taxa da rede e agora podem ser gastos {2} (o mínimo de aluguel da Solana fica na conta).",
      ru: "Недостаточно SOL: нужно {1} вместе с комиссией сети, а сейчас можно потратить {2} (минимальный остаток за аренду в Solana остаётся на счёте).",
      "zh-CN": "可花的 SOL 不够：含网络手续费需要 {1}，现在可花 {2}（Solana 的租金最低额留在账户里）。",
    },
  },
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
  // A VenPay sale
  {
    pattern: /^Waiting for payment\u2026$/,
    texts: { en: "Waiting for payment\u2026", es: "Esperando el pago\u2026", "pt-BR": "Aguardando o pagamento\u2026", ru: "Ждём оплату\u2026", "zh-CN": "正在等待付款\u2026" },
  },
  {
    pattern: /^Payment seen \u00b7 waiting for its first block$/,
    texts: {
      en: "Payment seen \u00b7 waiting for its first block",
      es: "Pago visto \u00b7 esperando su primer bloque",
      "pt-BR": "Pagamento visto \u00b7 aguardando o primeiro bloco",
      ru: "Платёж замечен \u00b7 ждёт первого блока",
      "zh-CN": "已看到付款 \u00b7 等待第一个区块",
    },
  },
  {
    pattern: /^Paid \u00b7 in 1 block$/,
    texts: { en: "Paid \u00b7 in 1 block", es: "Pagado \u00b7 en 1 bloque", "pt-BR": "Pago \u00b7 em 1 bloco", ru: "Оплачено \u00b7 в 1 блоке", "zh-CN": "已付款 \u00b7 已进入 1 个区块" },
  },
  {
    pattern: /^Paid \u00b7 in (\d+) blocks$/,
    texts: {
      en: "Paid \u00b7 in {1} blocks",
      es: "Pagado \u00b7 en {1} bloques",
      "pt-BR": "Pago \u00b7 em {1} blocos",
      ru: "Оплачено \u00b7 блоков: {1}",
      "zh-CN": "已付款 \u00b7 已进入 {1} 个区块",
    },
  },
  {
    pattern: /^It can be spent from this wallet now\.$/,
    texts: {
      en: "It can be spent from this wallet now.",
      es: "Ya se puede gastar desde esta billetera.",
      "pt-BR": "Já pode ser gasto desta carteira.",
      ru: "Его уже можно тратить из этого кошелька.",
      "zh-CN": "现在就可以从这个钱包花出。",
    },
  },
  {
    pattern: /^It can be spent from this wallet after 1 more block, about (\d+) minutes\.$/,
    texts: {
      en: "It can be spent from this wallet after 1 more block, about {1} minutes.",
      es: "Se podrá gastar desde esta billetera tras 1 bloque más, unos {1} minutos.",
      "pt-BR": "Poderá ser gasto desta carteira após mais 1 bloco, cerca de {1} minutos.",
      ru: "Его можно будет тратить из этого кошелька через 1 блок, примерно через {1} мин.",
      "zh-CN": "再过 1 个区块（大约 {1} 分钟）后可以从这个钱包花出。",
    },
  },
  {
    pattern: /^It can be spent from this wallet after (\d+) more blocks, about (\d+) minutes\.$/,
    texts: {
      en: "It can be spent from this wallet after {1} more blocks, about {2} minutes.",
      es: "Se podrá gastar desde esta billetera tras {1} bloques más, unos {2} minutos.",
      "pt-BR": "Poderá ser gasto desta carteira após mais {1} blocos, cerca de {2} minutos.",
      ru: "Его можно будет тратить из этого кошелька через несколько блоков ({1}), примерно через {2} мин.",
      "zh-CN": "再过 {1} 个区块（大约 {2} 分钟）后可以从这个钱包花出。",
    },
  },
  {
    pattern: /^Paid less than asked: received (\S+) of (\S+ (?:BTC|LTC))\.$/,
    texts: {
      en: "Paid less than asked: received {1} of {2}.",
      es: "Se pagó menos de lo pedido: se recibieron {1} de {2}.",
      "pt-BR": "Pago menos do que o pedido: recebidos {1} de {2}.",
      ru: "Оплачено меньше, чем нужно: получено {1} из {2}.",
      "zh-CN": "付款少于所需：收到 {1}，共需 {2}。",
    },
  },
  {
    pattern: /^Sale cancelled\.$/,
    texts: { en: "Sale cancelled.", es: "Venta cancelada.", "pt-BR": "Venda cancelada.", ru: "Продажа отменена.", "zh-CN": "交易已取消。" },
  },
  {
    pattern: /^The price hold ran out\. If they already sent it, wait for its block before charging again\.$/,
    texts: {
      en: "The price hold ran out. If they already sent it, wait for its block before charging again.",
      es: "Se acabó el tiempo del precio fijado. Si ya lo enviaron, espera a su bloque antes de volver a cobrar.",
      "pt-BR": "O tempo do preço fixado acabou. Se já enviaram, espere o bloco antes de cobrar de novo.",
      ru: "Время удержания цены вышло. Если покупатель уже отправил оплату, дождитесь её блока, прежде чем выставлять счёт снова.",
      "zh-CN": "锁定价格的时间已过。如果对方已经发送，请等它进入区块后再重新收款。",
    },
  },
];
