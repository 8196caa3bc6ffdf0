// English: the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables: the dialogs' buttons and notes, the tray, and each file
// dialog's title and filter by its command.
import type { Tree } from "../../format";

export const desktop = {
  dialog: {
    cancel: "Cancel",
    too_quickly: "That was answered too quickly to have been read. Read it, then answer again: an answer in the next 3 seconds isn't taken.",
    read_first: "Read it first: {1} works in {2} s",
    quit_title: "Quit Solvenby?",
    quit_anyway: "Quit anyway",
    keep_running: "Keep running",
    not_mining: "Not mining",
    stop_mining: "Stop mining",
    open_app: "Open Solvenby",
    quit_app: "Quit Solvenby",
    mining_running: "Mining is running: ",
    mining_paused: "Mining is on, paused: ",
    tip_running: "Solvenby: mining is running",
    tip_paused: "Solvenby: mining is on, paused",
    lane_paused: " (paused)",
    cpu_lane: "CPU mining",
    gpu_lane: "GPU mining",
    helper_tip: " · helper node running: keep the app open to keep voting",
    helper_label: " · Helper node running",
    could_not_show: "Solvenby stopped showing its window",
    could_not_show_text: "The part of Solvenby that draws its window stopped twice within a minute. Restart Solvenby to open it again.",
    restart: "Restart",
    mining_stuck: "Not mining right now: ",
    tip_stuck: "Solvenby: not mining right now",
    lane_stuck: " (hit a problem)",
  },
  file: {
    export_history_csv: {
      title: "Save your full history",
      filter: "Spreadsheet (CSV)",
    },
    save_raw_transaction: {
      title: "Save the transaction",
      filter: "Transaction (hex)",
    },
    export_signing_history: {
      title: "Save the signing history",
      filter: "Signing history (JSON)",
    },
    import_signing_history: {
      title: "Choose a signing history",
      filter: "Signing history (JSON)",
    },
    save_xmr_export: {
      title: "Save your Monero keys, encrypted",
      filter: "Solvenby Monero export",
    },
    prepare_helper_stake: {
      title: "Save your helper's key file (encrypted)",
    },
    make_family_pieces: {
      title: "Choose where to save the pages to print",
    },
    write_inheritance_letter: {
      title: "Choose where to save the letter to print",
    },
    save: "_Save",
    open: "_Open",
    select: "_Select",
    cancel: "_Cancel",
  },
} satisfies Tree;
