// Spanish (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables: the dialogs' buttons and notes, the tray, and each file
// dialog's title and filter by its command.
import type { Tree } from "../../format";

export const desktop: Tree = {
  dialog: {
    cancel: "Cancelar",
    too_quickly: "Se respondió demasiado rápido para haberlo leído. Léelo y vuelve a responder: no se acepta una respuesta en los próximos 3 segundos.",
    read_first: "Léelo primero: {1} funciona en {2} s",
    quit_title: "¿Salir de Solvenby?",
    quit_anyway: "Salir de todos modos",
    keep_running: "Seguir abierto",
    not_mining: "Sin minar",
    stop_mining: "Detener la minería",
    open_app: "Abrir Solvenby",
    quit_app: "Salir de Solvenby",
    mining_running: "Minando: ",
    mining_paused: "Minería activada, en pausa: ",
    tip_running: "Solvenby: minando",
    tip_paused: "Solvenby: minería activada, en pausa",
    lane_paused: " (en pausa)",
    cpu_lane: "Minería con el procesador",
    gpu_lane: "Minería con la tarjeta gráfica",
    helper_tip: " · nodo ayudante en marcha: mantén la aplicación abierta para seguir votando",
    helper_label: " · Nodo ayudante en marcha",
    could_not_show: "Solvenby dejó de mostrar su ventana",
    could_not_show_text: "La parte de Solvenby que dibuja su ventana se detuvo dos veces en un minuto. Reinicia Solvenby para abrirla de nuevo.",
    restart: "Reiniciar",
    mining_stuck: "Sin minar por ahora: ",
    tip_stuck: "Solvenby: sin minar por ahora",
    lane_stuck: " (tuvo un problema)",
  },
  file: {
    export_history_csv: {
      title: "Guardar todo tu historial",
      filter: "Hoja de cálculo (CSV)",
    },
    save_raw_transaction: {
      title: "Guardar la transacción",
      filter: "Transacción (hex)",
    },
    export_signing_history: {
      title: "Guardar el historial de firmas",
      filter: "Historial de firmas (JSON)",
    },
    import_signing_history: {
      title: "Elegir un historial de firmas",
      filter: "Historial de firmas (JSON)",
    },
    save_xmr_export: {
      title: "Guardar tus claves de Monero, cifradas",
      filter: "Exportación de Monero de Solvenby",
    },
    prepare_helper_stake: {
      title: "Guardar el archivo de clave de tu nodo ayudante (cifrado)",
    },
    make_family_pieces: {
      title: "Elegir dónde guardar las páginas para imprimir",
    },
    write_inheritance_letter: {
      title: "Elegir dónde guardar la carta para imprimir",
    },
    save: "_Guardar",
    open: "_Abrir",
    select: "_Seleccionar",
    cancel: "_Cancelar",
  },
};
