// Simplified Chinese (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables: the dialogs' buttons and notes, the tray, and each file
// dialog's title and filter by its command.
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
    save: "保存(_S)",
    open: "打开(_O)",
    select: "选择(_S)",
    cancel: "取消(_C)",
  },
};
