// English: the common group of the string tree.
import type { Tree } from "../../format";

export const common = {
  language: "Language",
  draftTranslation: "Draft translation, not yet checked by a native speaker. If anything reads wrong or unclear, switch to English before you send money or change a safety setting.",
  somethingWentWrong: "Something went wrong.",
  starting: "Starting…",
  back: "Back",
  connectionTitle: "How this app connects",
  connectionIntro: "You can change this later in Settings. If you are not sure, keep the full node: it is the safest choice.",
  testNetworkBadge: "Test network: these coins have no value",
  setupStep: "Step {1} of {2}",
  setupProgress: "Setup progress",
  priceNote: "Dollar values appear once SLVB has a market price.",
  approveHint: "Your computer then asks once more, in a window of its own, showing the amount and address. Nothing is sent until you approve it there.",
  approveMoveHint: "Your computer then asks once more, in a window of its own, showing the amount. Nothing happens until you approve it there.",
  passwordTooShort: "Use at least 8 characters.",
  passwordsDiffer: "The two passwords do not match.",
  qrOfAddress: "QR code of your address",
  loading: "Loading…",
  stillLoading: "Still loading. The wallet is busy, often syncing a coin. This part appears as soon as it answers.",
  couldNotLoad: "This part couldn't load: {error}",
  retry: "Try again",
  screenFailed: "Something went wrong on this screen",
  screenFailedHint: "The rest of the app keeps working. Reload tries this screen again.",
  reload: "Reload",
  backToHome: "Back to Home",
} satisfies Tree;
