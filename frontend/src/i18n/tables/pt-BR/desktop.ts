// Portuguese of Brazil (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables: the dialogs' buttons and notes, the tray, and each file
// dialog's title and filter by its command.
import type { Tree } from "../../format";

export const desktop: Tree = {
  dialog: {
    cancel: "Cancelar",
    too_quickly: "Isso foi respondido rápido demais para ter sido lido. Leia e responda de novo: uma resposta nos próximos 3 segundos não é aceita.",
    read_first: "Leia primeiro: {1} funciona em {2} s",
    quit_title: "Sair do Solvenby?",
    quit_anyway: "Sair mesmo assim",
    keep_running: "Continuar aberto",
    not_mining: "Sem minerar",
    stop_mining: "Parar de minerar",
    open_app: "Abrir o Solvenby",
    quit_app: "Sair do Solvenby",
    mining_running: "Minerando: ",
    mining_paused: "Mineração ligada, pausada: ",
    tip_running: "Solvenby: minerando",
    tip_paused: "Solvenby: mineração ligada, pausada",
    lane_paused: " (pausada)",
    cpu_lane: "Mineração no processador",
    gpu_lane: "Mineração na placa de vídeo",
    helper_tip: " · nó ajudante em execução: mantenha o app aberto para continuar votando",
    helper_label: " · Nó ajudante em execução",
    could_not_show: "O Solvenby parou de mostrar a janela",
    could_not_show_text: "A parte do Solvenby que desenha a janela parou duas vezes em um minuto. Reinicie o Solvenby para abri-la de novo.",
    restart: "Reiniciar",
    mining_stuck: "Sem minerar no momento: ",
    tip_stuck: "Solvenby: sem minerar no momento",
    lane_stuck: " (teve um problema)",
  },
  file: {
    export_history_csv: {
      title: "Salvar todo o seu histórico",
      filter: "Planilha (CSV)",
    },
    save_raw_transaction: {
      title: "Salvar a transação",
      filter: "Transação (hex)",
    },
    export_signing_history: {
      title: "Salvar o histórico de assinaturas",
      filter: "Histórico de assinaturas (JSON)",
    },
    import_signing_history: {
      title: "Escolher um histórico de assinaturas",
      filter: "Histórico de assinaturas (JSON)",
    },
    save_xmr_export: {
      title: "Salvar suas chaves do Monero, criptografadas",
      filter: "Exportação do Monero do Solvenby",
    },
    prepare_helper_stake: {
      title: "Salvar o arquivo de chave do seu nó ajudante (criptografado)",
    },
    make_family_pieces: {
      title: "Escolher onde salvar as páginas para imprimir",
    },
    write_inheritance_letter: {
      title: "Escolher onde salvar a carta para imprimir",
    },
    save: "_Salvar",
    open: "_Abrir",
    select: "_Selecionar",
    cancel: "_Cancelar",
  },
};
