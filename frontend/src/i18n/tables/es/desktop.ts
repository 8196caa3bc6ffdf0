// Spanish (draft translation): the desktop group of the string tree.
// The program's own windows beside the page, which the shell says from
// these tables (components/contract/catalog.h): the dialogs'
// buttons and notes, the tray, each file dialog's title and filter by its
// command, and the approval requests' texts. A value is said as the
// dialogs say its kind: a moment on the user's clock, a span, an amount;
// a placeholder's option ("{2:about}", "{2:length}", ../../format.ts) as the
// page and the shell both say it.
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
    lane_waiting: " (esperando votos de staking)",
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
    scan_picture: {
      title: "Elegir una imagen de un código QR",
      filter: "Imágenes",
    },
    save: "_Guardar",
    open: "_Abrir",
    select: "_Seleccionar",
    cancel: "_Cancelar",
  },
  quit: {
    swaps_open: {
      until: {
        one: "Hay un intercambio abierto. Solvenby debe estar en marcha para terminarlo, hasta cerca de las {2:about} (en {2:left}). Si entonces no lo está, puedes perder las monedas que bloqueaste.",
        other: "Hay {1} intercambios abiertos. Solvenby debe estar en marcha para terminarlos, hasta cerca de las {2:about} (en {2:left}). Si entonces no lo está, puedes perder las monedas que bloqueaste.",
      },
      for: {
        one: "Hay un intercambio abierto. Solvenby debe estar en marcha para terminarlo, durante aproximadamente {2:length}. Si entonces no lo está, puedes perder las monedas que bloqueaste.",
        other: "Hay {1} intercambios abiertos. Solvenby debe estar en marcha para terminarlos, durante aproximadamente {2:length}. Si entonces no lo está, puedes perder las monedas que bloqueaste.",
      },
      until_done: {
        one: "Hay un intercambio abierto. Solvenby debe seguir en marcha hasta que termine, o puedes perder las monedas que bloqueaste.",
        other: "Hay {1} intercambios abiertos. Solvenby debe seguir en marcha hasta que terminen, o puedes perder las monedas que bloqueaste.",
      },
    },
    anyway: "¿Salir de todos modos?",
  },
  notice: {
    swap_time: {
      until: "hay que actuar en él hacia las {1:about} (en {1:left})",
      for: "hay que actuar en él en un plazo de aproximadamente {1:length}",
      until_done: "hace falta hasta que el intercambio termine",
    },
    swap_reminder: {
      by: "Desbloquea Solvenby para terminar tu intercambio: hay que actuar antes de las {1:about} aproximadamente (en {1:left}).",
      within: "Desbloquea Solvenby para terminar tu intercambio: hay que actuar en aproximadamente {1:length}.",
      title: "Un intercambio necesita Solvenby desbloqueado",
      due: "Desbloquea Solvenby ahora para terminar tu intercambio: ya es la hora.",
      soon: "Desbloquea Solvenby para terminar tu intercambio: hay que actuar pronto.",
    },
    still_running: {
      text: "Solvenby sigue funcionando en la bandeja. Puedes salir desde el icono de la bandeja.",
      title: "Solvenby sigue funcionando",
      swap: "Solvenby sigue funcionando en la bandeja para tu intercambio: {1}. Puedes salir desde el icono de la bandeja.",
    },
    still_mining: {
      // {1} the running lanes.
      text: "La minería sigue activada ({1}). Detenla, o sal de Solvenby, desde el icono de la bandeja.",
      title: "Solvenby sigue minando",
      swap: "La minería sigue activada ({1}). Detenla, o sal de Solvenby, desde el icono de la bandeja. También sigue funcionando para tu intercambio: {2}.",
    },
  },
  payment: {
    button: {
      send: "Enviar",
      move: "Mover",
    },
    send: "Enviar {1} a\n{2}",
    new_recipient: "Esta cartera nunca ha pagado a esta dirección. Revísala.",
    cant_undo: "Los pagos no se pueden deshacer.",
    lookalike: {
      paid_or_saved: "Atención: esta dirección se parece a {1}, a la que esta cartera ya pagó o que guardó, pero es una dirección distinta. Revisa cada carácter.",
      saved: "Atención: esta dirección se parece a {1}, que esta cartera guardó, pero es una dirección distinta. Revisa cada carácter.",
      knows: "Atención: esta dirección se parece a {1}, que esta cartera conoce, pero es una dirección distinta. Revisa cada carácter.",
    },
    price: {
      out_of_date: "Los precios están desactualizados, así que tu límite diario se cuenta a una tasa más segura hasta que se actualicen.",
      disputed: "Las fuentes de precios no coinciden, así que tu límite diario se cuenta a una tasa más segura hasta que coincidan.",
      young: "Esta cartera acaba de empezar a seguir el precio de esta moneda, así que tu límite diario se cuenta a una tasa más segura durante sus primeros 3 días.",
    },
    fee_guess: "La comisión de red es aproximada: no se pudieron leer bloques recientes de {1}, así que usa la estimación de hace {2}. Si va lento, puedes acelerarlo desde el historial.",
    usdc_freeze: "El emisor de USDC, Circle, puede congelar los USDC de cualquier dirección.",
    move_own: "Mover {1} a una dirección propia de esta cartera\n{2}",
    money_stays: "El dinero se queda en esta cartera; solo se gasta la comisión de red, {1}.",
    title: {
      text: "Aprueba este pago",
      coin: "Aprueba este pago de {1}",
    },
    fee: {
      // {1} the network fee, {2} all that leaves.
      text: "Comisión de red: {1}. En total, salen {2} de esta cartera.",
      at_most: "Comisión de red: como máximo {1}. En total, salen como máximo {2} de esta cartera.",
      paid_in_eth: "Comisión de red: como máximo {1}, pagada en ETH.",
    },
  },
  sol: {
    destination: {
      typo: "Parece una dirección de Bitcoin o Litecoin con un error, no una dirección de Solana. Revísala: los SOL enviados a una dirección equivocada no pueden volver.",
      program: "Esta dirección no es de una cartera corriente: puede pertenecer a un programa, o tener un error que aun así se lee como dirección. Revísala: los SOL enviados a una dirección equivocada no pueden volver.",
    },
  },
  eth: {
    warning: {
      no_checksum: "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: el dinero enviado a una dirección equivocada no puede volver.",
      delegated: "Esta cuenta de Ethereum cedió el control a un contrato ({1}). Ese contrato puede mover su dinero. Si no lo hiciste tú, alguien más podría conocer tus palabras de recuperación: mueve tu dinero a una cartera nueva.",
      contract: "Esta cuenta de Ethereum contiene código de contrato, que puede mover su dinero. Si no lo esperabas, mueve tu dinero a una cartera nueva.",
      no_checksum_delegated: "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: el dinero enviado a una dirección equivocada no puede volver. Esta cuenta de Ethereum cedió el control a un contrato ({1}). Ese contrato puede mover su dinero. Si no lo hiciste tú, alguien más podría conocer tus palabras de recuperación: mueve tu dinero a una cartera nueva.",
      no_checksum_contract: "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: el dinero enviado a una dirección equivocada no puede volver. Esta cuenta de Ethereum contiene código de contrato, que puede mover su dinero. Si no lo esperabas, mueve tu dinero a una cartera nueva.",
    },
    replace: {
      fee: "Nueva comisión de red: como máximo {1} ({2} más cuentan para el límite de hoy).",
    },
    speed_up: {
      // {1} the payment, {2} its address.
      text: "Acelerar el pago de {1} a\n{2}\ncon una comisión más alta.",
      title: "Aprueba una comisión más alta",
    },
    cancel: {
      // {1} the payment, {2} its address.
      text: "Cancelar el pago de {1} a\n{2}",
      title: "Aprueba cancelar este pago",
      button: "Cancelar el pago",
      how: "En su lugar, esta cartera se paga nada a sí misma. Si la cancelación entra antes en un bloque, el pago nunca ocurre; si el pago va primero, la cancelación no hace nada.",
    },
    speed_up_cancel: {
      // {1} the payment being cancelled, {2} its address.
      text: "Acelerar la cancelación del pago de {1} a\n{2}",
      title: "Aprueba una comisión más alta para la cancelación",
      how: "Lo que se firma es otra vez la cancelación, con una comisión más alta: esta cartera se paga nada a sí misma (0 ETH). Si la cancelación entra antes en un bloque, el pago nunca ocurre; si el pago va primero, la cancelación no hace nada.",
      button: "Acelerar la cancelación",
    },
  },
  xmr: {
    fee: "Comisión de red: como máximo {1}, normalmente mucho menos. En total, salen como máximo {2} de esta cartera.",
    speed: {
      slower: "Velocidad de la comisión: más lenta (una comisión menor; puede tardar más).",
      faster: "Velocidad de la comisión: más rápida (una comisión mayor).",
    },
    faster_capped: "La comisión de red de Monero para «más rápida» supera ahora lo máximo que esta cartera paga por unidad de tamaño, así que este pago paga ese máximo y puede tardar más de lo habitual.",
    payment_id: "Esta dirección incluye un ID de pago, como los que usan los exchanges para distinguir a sus clientes. Comprueba que sea el que te dieron.",
  },
  age: {
    a_minute: "un minuto",
    minutes: { one: "{1} minuto", other: "{1} minutos" },
    hours: { one: "{1} hora", other: "{1} horas" },
  },
  swap: {
    start: {
      title: "Iniciar este intercambio",
      button: "Iniciar el intercambio",
      swap: "Intercambiar {1} por {2}.",
      locked_now: "Tus {1} se bloquean ahora, como un pago a una dirección nueva. Cuenta para tu límite de envío.",
      locked_later: "Tus {1} se bloquean automáticamente cuando sus {2} estén bloqueados y sean definitivos, como un pago a una dirección nueva. Cuenta para tu límite de envío.",
      fees: "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una comisión de red de unos {2} además de los {3}; cobrar sus {4} cuesta unos {5}, que salen de los {6} que recibes. Hecho muestra lo que llegó de verdad.",
      refund: "Si el intercambio no termina, recuperar tus {1} cuesta unos {2}, que salen de los {3} que vuelven.",
      fees_unknown: "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una además de los {2}; cobrar sus {3} cuesta una que sale de los {4} que recibes. Hecho muestra lo que llegó de verdad.",
      nobody: "Nadie, ni siquiera Solvenby, puede tomar las monedas bloqueadas.",
      keep_open: {
        clock: "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona desaparece, tus {1} vuelven solos cuando termina el bloqueo (hacia las {2:about} (en {2:left})), menos las comisiones de red.",
        span: "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona desaparece, tus {1} vuelven solos cuando termina el bloqueo (en aproximadamente {2:length}), menos las comisiones de red.",
        now: "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona desaparece, tus {1} vuelven solos cuando termina el bloqueo (ahora), menos las comisiones de red.",
      },
    },
  },
  offer: {
    post: {
      offer: {
        one: "Ofrecer {1} por {2} en el tablón público de intercambios, durante {3} hora.",
        other: "Ofrecer {1} por {2} en el tablón público de intercambios, durante {3} horas.",
        count: "3",
      },
      title: "Publicar esta oferta de intercambio",
      button: "Pagar y publicar",
      cost: "Publicar cuesta {1}, que van al fondo de desarrollo de Solvenby, más una comisión de red de {2} por ese pago: salen {3} de tu cartera. No se reembolsa.",
      locks_nothing: "Publicar no bloquea nada. Cuando alguien acepte, confirmarás antes de que se bloquee nada.",
      keep_open: "Mantén Solvenby abierto mientras tu oferta esté publicada: solo pueden tomarla mientras tu cartera esté en línea.",
    },
  },
  market: {
    order: {
      limit_buy: {
        one: "Reserva {1} de tu saldo de prueba para comprar {2} a {3} o menos, durante un máximo de {4} día. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        other: "Reserva {1} de tu saldo de prueba para comprar {2} a {3} o menos, durante un máximo de {4} días. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        count: "4",
      },
      limit_sell: {
        one: "Reserva {1} de tu saldo de prueba para vender a {2} o más, durante un máximo de {3} día. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        other: "Reserva {1} de tu saldo de prueba para vender a {2} o más, durante un máximo de {3} días. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        count: "3",
      },
      stop_loss: {
        one: "Reserva {1} de tu saldo de prueba para vender si el precio baja a {2}, a no menos de {3}, durante un máximo de {4} día. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        other: "Reserva {1} de tu saldo de prueba para vender si el precio baja a {2}, a no menos de {3}, durante un máximo de {4} días. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
        count: "4",
      },
      title: "Orden en el mercado de prueba",
      button: "Colocar la orden",
    },
    trade: {
      title: "Operación en el mercado de prueba",
      button: "Operar",
      detail: "Cambiar {1} por al menos {2}, de tu saldo de prueba. Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera.",
    },
  },
  pool: {
    link: {
      title: "Vincular tus direcciones al pool",
      button: "Firmar y vincular",
      intro: "Firmar este mensaje con tu dirección de minería, para que el pool pague a esta cartera los Bitcoin y Litecoin que ganan tus máquinas de minería:",
      words: "“{1}”",
      private: "No puede mover dinero. El pool no muestra estas direcciones a quien pregunte por tu dirección de minería.",
      unencrypted: "No puede mover dinero. El pool no muestra estas direcciones a quien pregunte por tu dirección de minería, pero el vínculo con este pool viaja sin cifrar, así que alguien que vigile la conexión podría verlo.",
    },
  },
  sign: {
    title: "Firmar un mensaje",
    button: "Firmar",
    with_address: "Firmar este mensaje con tu dirección\n{1}",
    words: "“{1}”",
    hidden_characters: "También contiene caracteres ocultos o de control, que no se muestran aquí y que también se firmarán. Si no los pusiste tú, no lo firmes.",
    claim: "Una firma no puede mover dinero, pero puede usarse para afirmar que aceptaste estas palabras. Firma solo palabras que escribiste tú.",
  },
  stake: {
    detail: "Hacer staking con {1}: se quedan en esta cartera, pero bloqueados hasta que retires el stake, y desbloquearlos lleva entonces aproximadamente {2:length} o más.",
    title: "Aprueba el staking",
    button: "Hacer staking",
  },
  unstake: {
    detail: "Retirar stake de {1}: dejan de generar ganancias ahora y se podrán gastar como pronto en aproximadamente {2:length}.",
    detailEarning: "Retirar stake de {1}: sigue generando ganancias hasta el bloque {2}, dentro de aproximadamente {3:length}, y se podrá gastar como pronto en aproximadamente {4:length}.",
    title: "Aprueba retirar el stake",
    button: "Retirar stake",
    inheritance: "Plan de herencia: retirar el stake del titular, {1}, para que se pueda reclamar más adelante. Sigue en el plan.",
  },
  step: {
    fee: "Comisión de red: {1}.",
  },
  helper: {
    register: {
      title: "Registrar tu nodo ayudante",
      detail: "Registrar tu nodo ayudante. Comisión del {1}, pagada a {2}. La comisión de red es de {3}; no se mueven otras monedas.",
    },
    update: {
      title: "Cambiar las condiciones de tu nodo ayudante",
      detail: "Cambiar las condiciones de tu nodo ayudante. Comisión del {1}, pagada a {2}. La comisión de red es de {3}; no se mueven otras monedas.",
    },
    retire: {
      title: "Retirar tu nodo ayudante",
      detail: "Retirar tu nodo ayudante. La comisión de red es de {1}; no se mueven otras monedas.",
    },
  },
  speed_up: {
    button: "Acelerar",
    twin: "Pagar una comisión de red más alta para que {1} a\n{2}\nse confirme antes.",
    new_fee: "Nueva comisión de red: {1}.",
    unchanged: "El pago en sí no cambia.",
    title: {
      // {1} the coin's name.
      coin: "Acelerar este pago de {1}",
    },
  },
  finality: {
    title: "Activar la firma de finalidad",
    button: "Activar",
    sign_here: "Firmar votos de finalidad con los stakes de esta cartera en esta computadora.",
    only_one_computer: "Firma aquí solo si ninguna otra computadora con tus palabras de recuperación firma. Si dos computadoras firman a la vez, tu stake puede quemarse, y las monedas quemadas no se pueden recuperar.",
  },
  node_key: {
    title: "Confiar en la nueva clave de un nodo",
    button: "Confiar",
    trust: "Confiar en la nueva clave que muestra ahora el nodo {1}:\n{2}",
    only_if: "Hazlo solo si el operador del nodo te leyó la misma clave; si no, alguien podría estar haciéndose pasar por ese nodo. Si más adelante muestra otra clave, se vuelve a apartar.",
  },
  branch: {
    title: "Seguir otra rama de la cadena",
    button: "Seguirla",
    follow: "Seguir una rama que reemplaza la historia reciente de la cadena, desde la división tras el bloque {1} hasta el bloque {2}.",
    only_if: "Hazlo solo si sabes por qué se dividió la cadena: los pagos mostrados desde la división pueden cambiar o desaparecer.",
  },
  connection: {
    title: "Cambiar cómo se conecta la cartera",
    button: "Guardar",
    light: "Desde el próximo inicio, obtener la cadena de estos nodos en lugar del propio de esta computadora: {1}.",
    own_and_nodes: "Desde el próximo inicio, usar el nodo propio de esta computadora y conectarse a estos nodos: {1}.",
    own: "Desde el próximo inicio, usar el nodo propio de esta computadora.",
    open: "Otros nodos podrán conectarse a esta computadora, y su dirección de internet se vuelve pública.",
    upnp: "Si tu router lo permite, la cartera le pide que abra un puerto para ellos (UPnP), para que los nodos de fuera de tu casa puedan llegar a este.",
    stop_using: "Dejar de usar estos nodos guardados: {1}.",
    chosen_only: "Usa solo nodos que hayas elegido tú.",
    stats: "Contar este nodo en las estadísticas de la red de Solvenby: una vez al día esta computadora se conecta a uno de los servidores semilla de Solvenby para decir que está en línea, con un ID aleatorio para ese día y su versión. El servidor ve la dirección de esta computadora en ese momento, registra solo su país y no guarda ninguna dirección.",
  },
  inheritance: {
    move: "{1}: mover {2} a\n{3}",
    kind: {
      start: "Iniciar tu plan de herencia",
      claim: "Reclamar una herencia",
      end: "Terminar tu plan de herencia",
      refresh: "Renovar tu plan de herencia",
      leftovers: "Mover el dinero que dejó un plan anterior",
      other: "Un movimiento del plan de herencia",
    },
  },
  votes: {
    take_back: {
      text: { one: "Recuperar los votos de bloque de este stake: esta cartera vuelve a firmarlos mientras esté abierta.", other: "Recuperar los votos de bloque de estos {1} stakes: esta cartera vuelve a firmarlos mientras esté abierta." },
      title: "Aprueba recuperar los votos",
      button: "Recuperar",
    },
    hand_over: {
      text: { one: "Ceder los votos de bloque de este stake a {2} Tus monedas se quedan en esta cartera y solo tú puedes retirar su stake. {2} firma los votos y se queda su comisión de la recompensa de cada voto. Puedes recuperar los votos en cualquier momento.", other: "Ceder los votos de bloque de estos {1} stakes a {2} Tus monedas se quedan en esta cartera y solo tú puedes retirar su stake. {2} firma los votos y se queda su comisión de la recompensa de cada voto. Puedes recuperar los votos en cualquier momento." },
      title: "Aprueba ceder los votos a un ayudante",
      button: "Ceder los votos",
    },
  },
  moment: {
    today: "{1} de {2}",
    tomorrow: "{1} de {2}",
    weekday: "{1} del {2}",
    date: "{1} del {2}",
  },
};
