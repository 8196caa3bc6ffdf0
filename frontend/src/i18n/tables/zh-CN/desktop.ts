// Simplified Chinese (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables (components/contract/catalog.h): the dialogs'
// buttons and notes, the tray, each file dialog's title and filter by its
// command, and the approval requests' texts. A value is said as the
// dialogs say its kind: a moment on the user's clock, a span, an amount;
// a placeholder's option ("{2:about}", "{2:in}", ../../format.ts) as the
// page and the shell both say it.
import type { Tree } from "../../format";

export const desktop: Tree = {
  dialog: {
    cancel: "取消",
    too_quickly: "回答得太快，不可能已经读过。请先读完再回答：接下来 3 秒内的回答不会被采纳。",
    read_first: "请先阅读：{2} 秒后可以{1}",
    quit_title: "退出 Solvenby？",
    quit_anyway: "仍然退出",
    keep_running: "继续运行",
    not_mining: "未在挖矿",
    stop_mining: "停止挖矿",
    open_app: "打开 Solvenby",
    quit_app: "退出 Solvenby",
    mining_running: "正在挖矿：",
    mining_paused: "挖矿已开启，已暂停：",
    tip_running: "Solvenby：正在挖矿",
    tip_paused: "Solvenby：挖矿已开启，已暂停",
    lane_paused: "（已暂停）",
    cpu_lane: "处理器挖矿",
    gpu_lane: "显卡挖矿",
    helper_tip: " · 助手节点运行中：保持应用打开才能继续投票",
    helper_label: " · 助手节点运行中",
    could_not_show: "Solvenby 无法再显示它的窗口",
    could_not_show_text: "Solvenby 负责绘制窗口的部分在一分钟内停止了两次。请重新启动 Solvenby 以再次打开窗口。",
    restart: "重新启动",
    mining_stuck: "暂时没有在挖矿：",
    tip_stuck: "Solvenby：暂时没有在挖矿",
    lane_stuck: "（遇到问题）",
    lane_waiting: "（等待质押投票）",
  },
  file: {
    export_history_csv: {
      title: "保存你的完整历史记录",
      filter: "电子表格 (CSV)",
    },
    save_raw_transaction: {
      title: "保存这笔交易",
      filter: "交易 (hex)",
    },
    export_signing_history: {
      title: "保存签名历史",
      filter: "签名历史 (JSON)",
    },
    import_signing_history: {
      title: "选择一份签名历史",
      filter: "签名历史 (JSON)",
    },
    save_xmr_export: {
      title: "保存你的 Monero 密钥（已加密）",
      filter: "Solvenby Monero 导出文件",
    },
    prepare_helper_stake: {
      title: "保存你的助手节点密钥文件（已加密）",
    },
    make_family_pieces: {
      title: "选择保存待打印页面的位置",
    },
    write_inheritance_letter: {
      title: "选择保存待打印信件的位置",
    },
    scan_picture: {
      title: "选择二维码图片",
      filter: "图片",
    },
    save: "保存(_S)",
    open: "打开(_O)",
    select: "选择(_S)",
    cancel: "取消(_C)",
  },
  quit: {
    swaps_open: {
      until: {
        "=1": "有一个兑换正在进行。Solvenby 必须运行才能完成它，直到{2:about} 左右（{2:left}后）。如果那时它没有运行，你可能会失去你锁定的币。",
        other: "有 {1} 个兑换正在进行。Solvenby 必须运行才能完成它们，直到{2:about} 左右（{2:left}后）。如果那时它没有运行，你可能会失去你锁定的币。",
      },
      for: {
        "=1": "有一个兑换正在进行。Solvenby 必须运行才能完成它，大约 {2:length}。如果那时它没有运行，你可能会失去你锁定的币。",
        other: "有 {1} 个兑换正在进行。Solvenby 必须运行才能完成它们，大约 {2:length}。如果那时它没有运行，你可能会失去你锁定的币。",
      },
      until_done: {
        "=1": "有一个兑换正在进行。Solvenby 必须一直运行到它完成，否则你可能会失去你锁定的币。",
        other: "有 {1} 个兑换正在进行。Solvenby 必须一直运行到它们全部完成，否则你可能会失去你锁定的币。",
      },
    },
    anyway: "仍然退出吗？",
  },
  notice: {
    swap_time: {
      until: "需要在{1:about} 左右（{1:left}后）之前处理",
      for: "需要在大约 {1:length}内处理",
      until_done: "在兑换结束前都需要它",
    },
    swap_reminder: {
      by: "请解锁 Solvenby 以完成你的兑换：需要在{1:about} 左右之前处理（{1:left}后）。",
      within: "请解锁 Solvenby 以完成你的兑换：需要在大约 {1:length}内处理。",
      title: "有一个兑换需要解锁 Solvenby",
      due: "请立即解锁 Solvenby 以完成你的兑换：已经到期。",
      soon: "请解锁 Solvenby 以完成你的兑换：需要尽快处理。",
    },
    still_running: {
      text: "Solvenby 会继续在托盘中运行。可从托盘图标退出。",
      title: "Solvenby 仍在运行",
      swap: "Solvenby 会为你的兑换继续在托盘中运行：{1}。可从托盘图标退出。",
    },
    still_mining: {
      // {1} the running lanes.
      text: "挖矿仍在进行（{1}）。可从托盘图标停止挖矿或退出 Solvenby。",
      title: "Solvenby 仍在挖矿",
      swap: "挖矿仍在进行（{1}）。可从托盘图标停止挖矿或退出 Solvenby。它也在为你的兑换继续运行：{2}。",
    },
  },
  payment: {
    button: {
      send: "发送",
      move: "转移",
    },
    send: "发送 {1} 到\n{2}",
    new_recipient: "这个钱包以前从未向这个地址付过款。请核对。",
    cant_undo: "付款无法撤销。",
    lookalike: {
      paid_or_saved: "警告：这个地址看起来像这个钱包付过款或保存过的 {1}，但它是另一个地址。请逐个字符核对。",
      saved: "警告：这个地址看起来像这个钱包保存过的 {1}，但它是另一个地址。请逐个字符核对。",
      knows: "警告：这个地址看起来像这个钱包认识的 {1}，但它是另一个地址。请逐个字符核对。",
    },
    price: {
      out_of_date: "价格已过时，所以在更新之前，你的每日限额按更稳妥的汇率计算。",
      disputed: "价格来源说法不一，所以在它们一致之前，你的每日限额按更稳妥的汇率计算。",
      young: "这个钱包刚开始跟踪这种币的价格，所以在最初 3 天里，你的每日限额按更稳妥的汇率计算。",
    },
    fee_guess: "网络手续费是估计值：读不到最近的 {1} 区块，所以使用了{2}前的估算。如果较慢，你可以在记录中为它加速。",
    usdc_freeze: "USDC 的发行方 Circle 可以冻结任何地址上的 USDC。",
    move_own: "将 {1} 转到这个钱包自己的地址\n{2}",
    money_stays: "钱留在这个钱包里；只花掉网络手续费 {1}。",
    title: {
      text: "批准这笔付款",
      coin: "批准这笔 {1} 付款",
    },
    fee: {
      // {1} the network fee, {2} all that leaves.
      text: "网络手续费：{1}。总共有 {2} 离开这个钱包。",
      at_most: "网络手续费：最多 {1}。总共最多有 {2} 离开这个钱包。",
      paid_in_eth: "网络手续费：最多 {1}，以 ETH 支付。",
    },
  },
  sol: {
    destination: {
      typo: "这看起来像是有笔误的 Bitcoin 或 Litecoin 地址，而不是 Solana 地址。请核对：发到错误地址的 SOL 无法找回。",
      program: "这个地址不是普通钱包的地址：它可能属于某个程序，或者有笔误但仍能读作地址。请核对：发到错误地址的 SOL 无法找回。",
    },
  },
  eth: {
    warning: {
      no_checksum: "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的钱无法找回。",
      delegated: "这个 Ethereum 账户已把控制权交给一个合约（{1}）。那个合约可以转移它的资金。如果不是你做的，你的恢复词可能已被别人知道：请把你的钱转到一个新钱包。",
      contract: "这个 Ethereum 账户含有合约代码，它可以转移账户的资金。如果你没有预料到这一点，请把你的钱转到一个新钱包。",
      no_checksum_delegated: "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的钱无法找回。这个 Ethereum 账户已把控制权交给一个合约（{1}）。那个合约可以转移它的资金。如果不是你做的，你的恢复词可能已被别人知道：请把你的钱转到一个新钱包。",
      no_checksum_contract: "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的钱无法找回。这个 Ethereum 账户含有合约代码，它可以转移账户的资金。如果你没有预料到这一点，请把你的钱转到一个新钱包。",
    },
    replace: {
      fee: "新的网络手续费：最多 {1}（多出的 {2} 计入今天的限额）。",
    },
    speed_up: {
      // {1} the payment, {2} its address.
      text: "用更高的手续费加速发往\n{2}\n的 {1} 付款。",
      title: "批准更高的手续费",
    },
    cancel: {
      // {1} the payment, {2} its address.
      text: "取消发往以下地址的 {1} 付款\n{2}",
      title: "批准取消这笔付款",
      button: "取消付款",
      how: "作为替代，这个钱包向自己支付零。如果取消先进入区块，这笔付款就不会发生；如果付款在先，取消不起作用。",
    },
    speed_up_cancel: {
      // {1} the payment being cancelled, {2} its address.
      text: "加速取消发往以下地址的 {1} 付款\n{2}",
      title: "批准取消的更高手续费",
      how: "签署的仍是取消，只是手续费更高：这个钱包向自己支付零（0 ETH）。如果取消先进入区块，这笔付款就不会发生；如果付款在先，取消不起作用。",
      button: "加速取消",
    },
  },
  xmr: {
    fee: "网络手续费：最多 {1}，通常少得多。总共最多有 {2} 离开这个钱包。",
    speed: {
      slower: "手续费速度：较慢（手续费较低；可能需要更久）。",
      faster: "手续费速度：较快（手续费较高）。",
    },
    faster_capped: "Monero 现在“较快”的网络手续费高于这个钱包按单位大小所付的上限，所以这笔付款按上限支付，可能比通常的“较快”更久。",
    payment_id: "这个地址包含付款 ID，交易所用它来区分客户。请确认它就是对方给你的那个。",
  },
  age: {
    a_minute: "一分钟",
    minutes: { other: "{1} 分钟" },
    hours: { other: "{1} 小时" },
  },
  swap: {
    start: {
      title: "开始这次兑换",
      button: "开始兑换",
      swap: "用 {1} 兑换 {2}。",
      locked_now: "你的 {1} 现在就会被锁定，作为一笔付往新地址的付款。它计入你的发送限额。",
      locked_later: "一旦对方的 {2} 被锁定并最终确认，你的 {1} 会自动锁定，作为一笔付往新地址的付款。它计入你的发送限额。",
      fees: "网络手续费：双方各付各的。锁定你的 {1} 约需 {2} 的网络手续费，在 {3} 之外另付；收取对方的 {4} 约需 {5}，从你收到的 {6} 中扣除。“完成”会显示实际到账的数额。",
      refund: "如果兑换没有完成，取回你的 {1} 约需 {2}，从退回的 {3} 中扣除。",
      fees_unknown: "网络手续费：双方各付各的。锁定你的 {1} 需要在 {2} 之外再付一笔；收取对方的 {3} 需要一笔，从你收到的 {4} 中扣除。“完成”会显示实际到账的数额。",
      nobody: "任何人（包括 Solvenby）都无法拿走锁定的币。",
      keep_open: {
        clock: "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（{2:about} 左右（{2:left}后））你的 {1} 会自动退回，扣除网络手续费。",
        span: "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（大约 {2:length}后）你的 {1} 会自动退回，扣除网络手续费。",
        now: "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（现在）你的 {1} 会自动退回，扣除网络手续费。",
      },
    },
  },
  offer: {
    post: {
      offer: {
        other: "在公开的兑换板上用 {1} 换 {2}，挂出 {3} 小时。",
        count: "3",
      },
      title: "发布这个兑换报价",
      button: "支付并发布",
      cost: "发布需支付 {1}，付给 Solvenby 开发基金，另加这笔付款的网络手续费 {2}：共有 {3} 离开你的钱包。不予退还。",
      locks_nothing: "发布不会锁定任何东西。有人接受时，你会在锁定任何东西之前先确认。",
      keep_open: "报价挂出期间请保持 Solvenby 打开：只有你的钱包在线时别人才能接受它。",
    },
  },
  market: {
    order: {
      limit_buy: {
        other: "从你的测试余额中预留 {1}，以 {3} 或更低的价格买入 {2}，最长 {4} 天。这些是测试市场里的测试币，不是你钱包里的币。",
        count: "4",
      },
      limit_sell: {
        other: "从你的测试余额中预留 {1}，以 {2} 或更高的价格卖出，最长 {3} 天。这些是测试市场里的测试币，不是你钱包里的币。",
        count: "3",
      },
      stop_loss: {
        other: "从你的测试余额中预留 {1}，在价格跌到 {2} 时卖出，价格不低于 {3}，最长 {4} 天。这些是测试市场里的测试币，不是你钱包里的币。",
        count: "4",
      },
      title: "测试市场中的订单",
      button: "下单",
    },
    trade: {
      title: "测试市场中的交易",
      button: "交易",
      detail: "用你的测试余额把 {1} 换成至少 {2}。这些是测试市场里的测试币，不是你钱包里的币。",
    },
  },
  pool: {
    link: {
      title: "把你的地址关联到矿池",
      button: "签署并关联",
      intro: "用你的挖矿地址签署这条消息，让矿池把你的矿机赚到的 Bitcoin 和 Litecoin 支付到这个钱包：",
      words: "“{1}”",
      private: "它不能转移资金。矿池不会把这些地址展示给查询你的挖矿地址的人。",
      unencrypted: "它不能转移资金。矿池不会把这些地址展示给查询你的挖矿地址的人，但这个矿池的关联以未加密方式传输，监视连接的人可能会看到。",
    },
  },
  sign: {
    title: "签署消息",
    button: "签署",
    with_address: "用你的地址签署这条消息\n{1}",
    words: "“{1}”",
    hidden_characters: "它还包含未在这里显示的隐藏字符或控制字符，它们也会被签署。如果不是你放进去的，请不要签署。",
    claim: "签名不能转移资金，但可以被用来声称你同意了这些话。只签署你自己写的话。",
  },
  stake: {
    detail: "质押 {1}：它留在这个钱包里，但在你取消质押前一直锁定，之后解锁需要大约 {2:length}或更久。",
    title: "批准质押",
    button: "质押",
  },
  unstake: {
    detail: "取消质押 {1}：它现在停止产生收益，最早可在大约 {2:length}后花出。",
    detailEarning: "取消质押 {1}：它在区块 {2} 之前仍有收益（大约 {3:length}后），最早可在大约 {4:length}后花出。",
    title: "批准取消质押",
    button: "取消质押",
    inheritance: "继承计划：解除所有者 {1} 的质押，以便日后领取。它仍留在计划中。",
  },
  step: {
    fee: "网络手续费：{1}。",
  },
  helper: {
    register: {
      title: "注册你的助手节点",
      detail: "注册你的助手节点。佣金 {1}，支付到 {2}。网络手续费为 {3}；不会移动其他币。",
    },
    update: {
      title: "更改你的助手节点的条款",
      detail: "更改你的助手节点的条款。佣金 {1}，支付到 {2}。网络手续费为 {3}；不会移动其他币。",
    },
    retire: {
      title: "停用你的助手节点",
      detail: "停用你的助手节点。网络手续费为 {1}；不会移动其他币。",
    },
  },
  speed_up: {
    button: "加速",
    twin: "支付更高的网络手续费，让发往\n{2}\n的 {1} 更快确认。",
    new_fee: "新的网络手续费：{1}。",
    unchanged: "付款本身不变。",
    title: {
      // {1} the coin's name.
      coin: "加速这笔 {1} 付款",
    },
  },
  finality: {
    title: "开启最终性签名",
    button: "开启",
    sign_here: "在这台电脑上用这个钱包的质押签署最终性投票。",
    only_one_computer: "只有在没有其他装有你的恢复词的电脑在签署时才在这里签署。如果两台电脑同时签署，你的质押可能被销毁，而被销毁的币无法找回。",
  },
  node_key: {
    title: "信任节点的新密钥",
    button: "信任",
    trust: "信任节点 {1} 现在显示的新密钥：\n{2}",
    only_if: "只有在节点的运营者向你念出同一个密钥时才这样做；否则可能有人在冒充那个节点。如果它以后显示另一个密钥，会再次被搁置。",
  },
  branch: {
    title: "跟随链的另一个分支",
    button: "跟随",
    follow: "跟随一个替换链近期历史的分支：从区块 {1} 之后的分叉处到区块 {2}。",
    only_if: "只有在你知道链为何分叉时才这样做：分叉以来显示的付款可能会改变或消失。",
  },
  connection: {
    title: "更改钱包的连接方式",
    button: "保存",
    light: "从下次启动起，从这些节点获取链，而不是用这台电脑自己的节点：{1}。",
    own_and_nodes: "从下次启动起，使用这台电脑自己的节点，并连接到这些节点：{1}。",
    own: "从下次启动起，使用这台电脑自己的节点。",
    open: "其他节点可以连接到这台电脑，它的互联网地址会变成公开的。",
    upnp: "如果你的路由器允许，钱包会请它为它们开放一个端口（UPnP），让你家以外的节点能连到这个节点。",
    stop_using: "停止使用这些已保存的节点：{1}。",
    chosen_only: "只使用你自己选择的节点。",
    stats: "把这个节点计入 Solvenby 的网络统计：这台电脑每天连接一次 Solvenby 的种子服务器，说明它在线，附带当天的随机 ID 和它的版本。种子服务器在那一刻能看到这台电脑的地址，只记录它的国家，不保存任何地址。",
  },
  inheritance: {
    move: "{1}：将 {2} 转到\n{3}",
    kind: {
      start: "启动你的继承计划",
      claim: "领取一份遗产",
      end: "结束你的继承计划",
      refresh: "续期你的继承计划",
      leftovers: "转移之前的计划留下的钱",
      other: "继承计划的一次转移",
    },
  },
  votes: {
    take_back: {
      text: { "=1": "收回这个质押的区块投票权：这个钱包在打开时会重新签署它们。", other: "收回这 {1} 个质押的区块投票权：这个钱包在打开时会重新签署它们。" },
      title: "批准收回投票权",
      button: "收回",
    },
    hand_over: {
      text: { "=1": "把这个质押的区块投票权交给 {2}。你的币留在这个钱包里，只有你能取消质押。{2} 签署投票，并从每次投票的奖励中收取佣金。你可以随时收回投票权。", other: "把这 {1} 个质押的区块投票权交给 {2}。你的币留在这个钱包里，只有你能取消质押。{2} 签署投票，并从每次投票的奖励中收取佣金。你可以随时收回投票权。" },
      title: "批准把投票权交给助手",
      button: "交出投票权",
    },
  },
  moment: {
    today: "{2} {1}",
    tomorrow: "{2} {1}",
    weekday: "{2} {1}",
    date: "{2} {1}",
  },
};
