// Simplified Chinese (draft translation): the refusals group of the string tree.
// The program's refusals of a command, by the key of their phrase.
import type { Tree } from "../../format";

export const refusals = {
  seconds: { other: "{1} 秒" },
  approvalPaused: "已取消一次请求，批准暂停 {1}。",
  approvalOpen: "已有另一个批准窗口打开。请先处理它，然后再试一次。",
  zeroAmount: "金额必须大于零。",
  xmrOpensWhenUnlocked: "解锁这个钱包后即可使用 XMR。",
  xmrNotFoundYet: "还没有找到你的 XMR，因此无法发送。扫描完成后再试一次。",
  xmrAmount: "请以数字输入 XMR 金额，最多 12 位小数，例如 0.5。",
  xmrNothingToConfirm: "没有等待确认的 XMR 付款。",
  xmrDeclined: "你没有批准，所以什么也没有发送。你可以再次确认或取消。",
  xmrScanDamaged: "无法读取 XMR 扫描保存的记录，已将其搁置并重新查找你的 XMR。完成之前，一笔在途付款可能显示为可花费。",
  xmrFeeRose: "你核对付款后，Monero 的网络手续费已超过这个钱包每单位大小愿付的上限，所以什么也没有发送。请重新核对。",
  xmrNotWhatWasShown: "这与确认时显示的内容不符。请返回并重新开始。",
  xmrNodes: "应答的 Monero 节点不够，无法完成付款。什么也没有发送：请稍后再试。",
  xmrBuild: "无法组装这笔付款。什么也没有发送。",
  xmrRingRetry: "这笔付款之前选择隐私诱饵失败；再试一次会让节点更多地了解哪些币是你的，因此需要你同意。什么也没有发送。选择“再试一次”继续；最好先换用其他 Monero 节点。",
  xmrNotEnough: "XMR 不足以支付这个金额和网络手续费。什么也没有发送：请少发一点。",
  xmrFeeTooHigh: "网络手续费将是 {1}，超过任何付款应有的花费；什么也没有签名。",
  xmrRecordMismatch: "钱包对某个输出的记录不一致；发送前请重新扫描。",
  xmrBehind: "钱包落后于 Monero 链；等它追上后再发送。",
  xmrTooManyInputs: "这个金额在一笔付款中需要超过 {1} 枚这个钱包的币；请少发一些，或分几次发送。",
  xmrGivenUpUnspendable: "之前放弃的一笔付款仍可能到达网络，所以下一笔付款必须花费它的某枚币，而这些币现在都不能花费；请稍后再试。",
} satisfies Tree;
