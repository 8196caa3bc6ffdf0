// English: the settings group of the string tree.
import type { Tree } from "../../format";

export const settings = {
  title: "Settings",
  backToWallet: "Back to wallet",
  display: {
    title: "Display",
    advanced: "Advanced mode: every detail and tool",
    textSize: "Text size",
    highContrast: "High contrast",
    theme: "Colours",
    themeSystem: "Follow the system",
    themeLight: "Light",
    themeDark: "Dark",
  },
} satisfies Tree;
