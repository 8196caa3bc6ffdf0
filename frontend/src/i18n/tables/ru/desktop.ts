// Russian (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables: the dialogs' buttons and notes, the tray, and each file
// dialog's title and filter by its command.
import type { Tree } from "../../format";

export const desktop: Tree = {
  dialog: {
    cancel: "Отмена",
    too_quickly: "Ответ пришёл слишком быстро — вопрос не могли успеть прочитать. Прочитайте его и ответьте снова: ответ в ближайшие 3 секунды не принимается.",
    read_first: "Сначала прочитайте: «{1}» сработает через {2} с",
    quit_title: "Выйти из Solvenby?",
    quit_anyway: "Всё равно выйти",
    keep_running: "Не закрывать",
    not_mining: "Майнинг выключен",
    stop_mining: "Остановить майнинг",
    open_app: "Открыть Solvenby",
    quit_app: "Выйти из Solvenby",
    mining_running: "Майнинг идёт: ",
    mining_paused: "Майнинг включён, на паузе: ",
    tip_running: "Solvenby: майнинг идёт",
    tip_paused: "Solvenby: майнинг включён, на паузе",
    lane_paused: " (пауза)",
    cpu_lane: "Майнинг на процессоре",
    gpu_lane: "Майнинг на видеокарте",
    helper_tip: " · узел-помощник работает: не закрывайте приложение, чтобы продолжать голосовать",
    helper_label: " · Узел-помощник работает",
    could_not_show: "Solvenby перестал показывать своё окно",
    could_not_show_text: "Часть Solvenby, которая рисует его окно, дважды за минуту перестала работать. Перезапустите Solvenby, чтобы снова открыть окно.",
    restart: "Перезапустить",
    mining_stuck: "Сейчас майнинг не идёт: ",
    tip_stuck: "Solvenby: сейчас майнинг не идёт",
    lane_stuck: " (возникла проблема)",
  },
  file: {
    export_history_csv: {
      title: "Сохранить всю историю",
      filter: "Таблица (CSV)",
    },
    save_raw_transaction: {
      title: "Сохранить транзакцию",
      filter: "Транзакция (hex)",
    },
    export_signing_history: {
      title: "Сохранить историю подписей",
      filter: "История подписей (JSON)",
    },
    import_signing_history: {
      title: "Выбрать историю подписей",
      filter: "История подписей (JSON)",
    },
    save_xmr_export: {
      title: "Сохранить ключи Monero в зашифрованном виде",
      filter: "Экспорт Monero из Solvenby",
    },
    prepare_helper_stake: {
      title: "Сохранить файл ключа узла-помощника (зашифрованный)",
    },
    make_family_pieces: {
      title: "Выбрать, куда сохранить страницы для печати",
    },
    write_inheritance_letter: {
      title: "Выбрать, куда сохранить письмо для печати",
    },
    save: "_Сохранить",
    open: "_Открыть",
    select: "_Выбрать",
    cancel: "_Отмена",
  },
};
