// Simplified Chinese (draft translation): the settings group of the string tree.
import type { Tree } from "../../format";

export const settings: Tree = {
  title: "设置",
  backToWallet: "返回钱包",
  display: {
    title: "显示",
    advanced: "高级模式：所有细节和工具",
    textSize: "文字大小",
    highContrast: "高对比度",
    theme: "颜色",
    themeSystem: "跟随系统",
    themeLight: "浅色",
    themeDark: "深色",
  },
};
