// Simplified Chinese (draft translation): the common group of the string tree.
import type { Tree } from "../../format";

export const common: Tree = {
  language: "语言",
  draftTranslation: "翻译初稿，尚未经母语人士审核。如有读起来不对或不清楚的地方，请在汇款或更改安全设置前切换到英文。",
  somethingWentWrong: "出了点问题。",
  starting: "正在启动…",
  back: "返回",
  connectionTitle: "本应用如何连接",
  connectionIntro: "之后可以在设置中更改。如果不确定，请保留完整节点：这是最安全的选择。",
  testNetworkBadge: "测试网络：这些币没有价值",
  setupStep: "第 {1} 步，共 {2} 步",
  setupProgress: "设置进度",
  priceNote: "SLVB 有市场价格后才会显示美元价值。",
  approveHint: "随后电脑会在单独的窗口中再次询问，显示金额和地址。在那里批准之前不会发送任何东西。",
  approveMoveHint: "随后电脑会在单独的窗口中再次询问，显示金额。在那里批准之前不会发生任何事。",
  passwordTooShort: "请至少使用 8 个字符。",
  passwordsDiffer: "两次输入的密码不一致。",
  qrOfAddress: "你的地址的二维码",
  loading: "正在加载…",
  stillLoading: "仍在加载。钱包正忙，通常是在同步某种币。它一回应，这部分就会显示。",
  couldNotLoad: "这部分无法加载：{error}",
  retry: "重试",
  screenFailed: "此页面出了问题",
  screenFailedHint: "应用的其他部分仍可正常使用。“重新加载”会再试一次此页面。",
  reload: "重新加载",
  backToHome: "返回首页",
};
