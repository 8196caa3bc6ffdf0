// Portuguese of Brazil (draft translation): the desktop group of the string tree.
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
    lane_waiting: " (aguardando votos de staking)",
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
    scan_picture: {
      title: "Escolher uma imagem de um código QR",
      filter: "Imagens",
    },
    save: "_Salvar",
    open: "_Abrir",
    select: "_Selecionar",
    cancel: "_Cancelar",
  },
  quit: {
    swaps_open: {
      until: {
        "=1": "Há uma troca aberta. O Solvenby precisa estar em execução para terminá-la, até por volta das {2:about} (em {2:left}). Se não estiver, você pode perder as moedas que bloqueou.",
        one: "Há {1} trocas abertas. O Solvenby precisa estar em execução para terminá-las, até por volta das {2:about} (em {2:left}). Se não estiver, você pode perder as moedas que bloqueou.",
        other: "Há {1} trocas abertas. O Solvenby precisa estar em execução para terminá-las, até por volta das {2:about} (em {2:left}). Se não estiver, você pode perder as moedas que bloqueou.",
      },
      for: {
        "=1": "Há uma troca aberta. O Solvenby precisa estar em execução para terminá-la, por cerca de {2:length}. Se não estiver, você pode perder as moedas que bloqueou.",
        one: "Há {1} trocas abertas. O Solvenby precisa estar em execução para terminá-las, por cerca de {2:length}. Se não estiver, você pode perder as moedas que bloqueou.",
        other: "Há {1} trocas abertas. O Solvenby precisa estar em execução para terminá-las, por cerca de {2:length}. Se não estiver, você pode perder as moedas que bloqueou.",
      },
      until_done: {
        "=1": "Há uma troca aberta. O Solvenby precisa continuar em execução até ela terminar, ou você pode perder as moedas que bloqueou.",
        one: "Há {1} trocas abertas. O Solvenby precisa continuar em execução até elas terminarem, ou você pode perder as moedas que bloqueou.",
        other: "Há {1} trocas abertas. O Solvenby precisa continuar em execução até elas terminarem, ou você pode perder as moedas que bloqueou.",
      },
    },
    anyway: "Sair mesmo assim?",
  },
  notice: {
    swap_time: {
      until: "é preciso agir nela até por volta das {1:about} (em {1:left})",
      for: "é preciso agir nela em cerca de {1:length}",
      until_done: "é necessário até a troca terminar",
    },
    swap_reminder: {
      by: "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir até por volta das {1:about} (em {1:left}).",
      within: "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir em cerca de {1:length}.",
      title: "Uma troca precisa do Solvenby desbloqueado",
      due: "Desbloqueie o Solvenby agora para terminar a sua troca: chegou a hora.",
      soon: "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir em breve.",
    },
    still_running: {
      text: "O Solvenby continua rodando na bandeja. Você pode sair pelo ícone da bandeja.",
      title: "O Solvenby continua rodando",
      swap: "O Solvenby continua rodando na bandeja para a sua troca: {1}. Você pode sair pelo ícone da bandeja.",
    },
    still_mining: {
      // {1} the running lanes.
      text: "A mineração continua ligada ({1}). Pare-a, ou saia do Solvenby, pelo ícone da bandeja.",
      title: "O Solvenby continua minerando",
      swap: "A mineração continua ligada ({1}). Pare-a, ou saia do Solvenby, pelo ícone da bandeja. Ele também continua rodando para a sua troca: {2}.",
    },
  },
  payment: {
    button: {
      send: "Enviar",
      move: "Mover",
    },
    send: "Enviar {1} para\n{2}",
    new_recipient: "Esta carteira nunca pagou para este endereço. Verifique-o.",
    cant_undo: "Pagamentos não podem ser desfeitos.",
    lookalike: {
      paid_or_saved: "Atenção: este endereço se parece com {1}, que esta carteira já pagou ou salvou, mas é um endereço diferente. Verifique cada caractere.",
      saved: "Atenção: este endereço se parece com {1}, que esta carteira salvou, mas é um endereço diferente. Verifique cada caractere.",
      knows: "Atenção: este endereço se parece com {1}, que esta carteira conhece, mas é um endereço diferente. Verifique cada caractere.",
    },
    price: {
      out_of_date: "Os preços estão desatualizados, então seu limite diário conta a uma taxa mais segura até que se atualizem.",
      disputed: "As fontes de preço discordam, então seu limite diário conta a uma taxa mais segura até que concordem.",
      young: "Esta carteira acabou de começar a acompanhar o preço desta moeda, então seu limite diário conta a uma taxa mais segura nos primeiros 3 dias.",
    },
    fee_guess: "A taxa de rede é uma estimativa aproximada: não foi possível ler blocos recentes de {1}, então ela usa a estimativa de {2} atrás. Se demorar, você pode acelerar pelo histórico.",
    usdc_freeze: "O emissor do USDC, a Circle, pode congelar o USDC de qualquer endereço.",
    move_own: "Mover {1} para um endereço desta própria carteira\n{2}",
    money_stays: "O dinheiro fica nesta carteira; só a taxa de rede, {1}, é gasta.",
    title: {
      text: "Aprove este pagamento",
      coin: "Aprove este pagamento em {1}",
    },
    fee: {
      // {1} the network fee, {2} all that leaves.
      text: "Taxa de rede: {1}. No total, saem {2} desta carteira.",
      at_most: "Taxa de rede: no máximo {1}. No total, saem no máximo {2} desta carteira.",
      paid_in_eth: "Taxa de rede: no máximo {1}, paga em ETH.",
    },
  },
  sol: {
    destination: {
      typo: "Isto parece um endereço de Bitcoin ou Litecoin com um erro de digitação, não um endereço de Solana. Verifique: SOL enviado para o endereço errado não volta.",
      program: "Este endereço não é de uma carteira comum: pode pertencer a um programa, ou ter um erro de digitação que ainda se lê como endereço. Verifique: SOL enviado para o endereço errado não volta.",
    },
  },
  eth: {
    warning: {
      no_checksum: "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: dinheiro enviado para o endereço errado não volta.",
      delegated: "Esta conta Ethereum passou o controle para um contrato ({1}). Esse contrato pode mover o dinheiro dela. Se não foi você, outra pessoa pode conhecer suas palavras de recuperação: mova seu dinheiro para uma carteira nova.",
      contract: "Esta conta Ethereum contém código de contrato, que pode mover o dinheiro dela. Se você não esperava isso, mova seu dinheiro para uma carteira nova.",
      no_checksum_delegated: "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: dinheiro enviado para o endereço errado não volta. Esta conta Ethereum passou o controle para um contrato ({1}). Esse contrato pode mover o dinheiro dela. Se não foi você, outra pessoa pode conhecer suas palavras de recuperação: mova seu dinheiro para uma carteira nova.",
      no_checksum_contract: "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: dinheiro enviado para o endereço errado não volta. Esta conta Ethereum contém código de contrato, que pode mover o dinheiro dela. Se você não esperava isso, mova seu dinheiro para uma carteira nova.",
    },
    replace: {
      fee: "Nova taxa de rede: no máximo {1} ({2} a mais contam para o limite de hoje).",
    },
    speed_up: {
      // {1} the payment, {2} its address.
      text: "Acelerar o pagamento de {1} para\n{2}\ncom uma taxa maior.",
      title: "Aprove uma taxa maior",
    },
    cancel: {
      // {1} the payment, {2} its address.
      text: "Cancelar o pagamento de {1} para\n{2}",
      title: "Aprove o cancelamento deste pagamento",
      button: "Cancelar o pagamento",
      how: "No lugar dele, esta carteira paga nada a si mesma. Se o cancelamento entrar primeiro em um bloco, o pagamento nunca acontece; se o pagamento vier primeiro, o cancelamento não faz nada.",
    },
    speed_up_cancel: {
      // {1} the payment being cancelled, {2} its address.
      text: "Acelerar o cancelamento do pagamento de {1} para\n{2}",
      title: "Aprove uma taxa maior para o cancelamento",
      how: "O que é assinado é de novo o cancelamento, com uma taxa maior: esta carteira paga nada a si mesma (0 ETH). Se o cancelamento entrar primeiro em um bloco, o pagamento nunca acontece; se o pagamento vier primeiro, o cancelamento não faz nada.",
      button: "Acelerar o cancelamento",
    },
  },
  xmr: {
    fee: "Taxa de rede: no máximo {1}, geralmente bem menos. No total, saem no máximo {2} desta carteira.",
    speed: {
      slower: "Velocidade da taxa: mais lenta (uma taxa menor; pode demorar mais).",
      faster: "Velocidade da taxa: mais rápida (uma taxa maior).",
    },
    faster_capped: "A taxa de rede do Monero para \"mais rápida\" está acima do máximo que esta carteira paga por unidade de tamanho agora, então este pagamento paga esse máximo e pode demorar mais do que o normal.",
    payment_id: "Este endereço inclui um ID de pagamento, como as corretoras usam para distinguir seus clientes. Verifique se é o que lhe deram.",
  },
  age: {
    a_minute: "um minuto",
    minutes: { one: "{1} minuto", other: "{1} minutos" },
    hours: { one: "{1} hora", other: "{1} horas" },
  },
  swap: {
    start: {
      title: "Iniciar esta troca",
      button: "Iniciar a troca",
      swap: "Trocar {1} por {2}.",
      locked_now: "Seus {1} são bloqueados agora, como um pagamento para um endereço novo. Isso conta no seu limite de envio.",
      locked_later: "Seus {1} são bloqueados automaticamente quando os {2} da outra pessoa estiverem bloqueados e definitivos, como um pagamento para um endereço novo. Isso conta no seu limite de envio.",
      fees: "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma taxa de rede de cerca de {2} além dos {3}; receber os {4} da outra pessoa custa cerca de {5}, que saem dos {6} que você recebe. Concluída mostra o que realmente chegou.",
      refund: "Se a troca não terminar, recuperar seus {1} custa cerca de {2}, que saem dos {3} que voltam.",
      fees_unknown: "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma além dos {2}; receber os {3} da outra pessoa custa uma que sai dos {4} que você recebe. Concluída mostra o que realmente chegou.",
      nobody: "Ninguém, nem mesmo o Solvenby, pode pegar as moedas bloqueadas.",
      keep_open: {
        clock: "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, seus {1} voltam sozinhos quando o bloqueio terminar (por volta das {2:about} (em {2:left})), menos as taxas de rede.",
        span: "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, seus {1} voltam sozinhos quando o bloqueio terminar (em cerca de {2:length}), menos as taxas de rede.",
        now: "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, seus {1} voltam sozinhos quando o bloqueio terminar (agora), menos as taxas de rede.",
      },
    },
  },
  offer: {
    post: {
      offer: {
        one: "Oferecer {1} por {2} no mural público de trocas, por {3} hora.",
        other: "Oferecer {1} por {2} no mural público de trocas, por {3} horas.",
        count: "3",
      },
      title: "Publicar esta oferta de troca",
      button: "Pagar e publicar",
      cost: "Publicar custa {1}, pagos ao fundo de desenvolvimento do Solvenby, mais uma taxa de rede de {2} por esse pagamento: saem {3} da sua carteira. Não é devolvido.",
      locks_nothing: "Publicar não bloqueia nada. Quando alguém aceitar, você confirma antes de qualquer coisa ser bloqueada.",
      keep_open: "Mantenha o Solvenby aberto enquanto sua oferta estiver publicada: só é possível aceitá-la enquanto sua carteira estiver online.",
    },
  },
  market: {
    order: {
      limit_buy: {
        one: "Reserva {1} do seu saldo de teste para comprar {2} a {3} ou menos, por até {4} dia. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        other: "Reserva {1} do seu saldo de teste para comprar {2} a {3} ou menos, por até {4} dias. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        count: "4",
      },
      limit_sell: {
        one: "Reserva {1} do seu saldo de teste para vender a {2} ou mais, por até {3} dia. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        other: "Reserva {1} do seu saldo de teste para vender a {2} ou mais, por até {3} dias. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        count: "3",
      },
      stop_loss: {
        one: "Reserva {1} do seu saldo de teste para vender se o preço cair para {2}, a não menos de {3}, por até {4} dia. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        other: "Reserva {1} do seu saldo de teste para vender se o preço cair para {2}, a não menos de {3}, por até {4} dias. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
        count: "4",
      },
      title: "Ordem no mercado de teste",
      button: "Enviar a ordem",
    },
    trade: {
      title: "Negociação no mercado de teste",
      button: "Negociar",
      detail: "Trocar {1} por pelo menos {2}, do seu saldo de teste. São moedas de teste em um mercado de teste, não as moedas da sua carteira.",
    },
  },
  pool: {
    link: {
      title: "Vincular seus endereços ao pool",
      button: "Assinar e vincular",
      intro: "Assinar esta mensagem com o seu endereço de mineração, para que o pool pague a esta carteira os Bitcoin e Litecoin que suas máquinas de mineração ganham:",
      words: "“{1}”",
      private: "Ela não pode mover dinheiro. O pool não mostra estes endereços a quem perguntar pelo seu endereço de mineração.",
      unencrypted: "Ela não pode mover dinheiro. O pool não mostra estes endereços a quem perguntar pelo seu endereço de mineração, mas o vínculo com este pool trafega sem criptografia, então alguém observando a conexão poderia vê-lo.",
    },
  },
  sign: {
    title: "Assinar uma mensagem",
    button: "Assinar",
    with_address: "Assinar esta mensagem com o seu endereço\n{1}",
    words: "“{1}”",
    hidden_characters: "Ela também contém caracteres ocultos ou de controle, não mostrados aqui, que também serão assinados. Se não foi você quem os colocou, não assine.",
    claim: "Uma assinatura não move dinheiro, mas pode ser usada para alegar que você concordou com estas palavras. Assine só palavras que você mesmo escreveu.",
  },
  stake: {
    detail: "Fazer staking com {1}: ficam nesta carteira, mas bloqueados até você retirar o stake, e o desbloqueio leva então cerca de {2:length} ou mais.",
    title: "Aprove o staking",
    button: "Fazer staking",
  },
  unstake: {
    detail: "Retirar stake de {1}: param de render agora e poderão ser gastos no mínimo em cerca de {2:length}.",
    detailEarning: "Retirar stake de {1}: continua rendendo até o bloco {2}, daqui a cerca de {3:length}, e poderá ser gasto no mínimo em cerca de {4:length}.",
    title: "Aprove a retirada do stake",
    button: "Retirar stake",
    inheritance: "Plano de herança: retirar o stake do titular, {1}, para que possa ser reivindicado depois. Continua no plano.",
  },
  step: {
    fee: "Taxa de rede: {1}.",
  },
  helper: {
    register: {
      title: "Registrar o seu nó ajudante",
      detail: "Registrar o seu nó ajudante. Comissão de {1}, paga para {2}. A taxa de rede é de {3}; nenhuma outra moeda se move.",
    },
    update: {
      title: "Alterar as condições do seu nó ajudante",
      detail: "Alterar as condições do seu nó ajudante. Comissão de {1}, paga para {2}. A taxa de rede é de {3}; nenhuma outra moeda se move.",
    },
    retire: {
      title: "Aposentar o seu nó ajudante",
      detail: "Aposentar o seu nó ajudante. A taxa de rede é de {1}; nenhuma outra moeda se move.",
    },
  },
  speed_up: {
    button: "Acelerar",
    twin: "Pagar uma taxa de rede maior para que {1} para\n{2}\nconfirme mais cedo.",
    new_fee: "Nova taxa de rede: {1}.",
    unchanged: "O pagamento em si não muda.",
    title: {
      // {1} the coin's name.
      coin: "Acelerar este pagamento em {1}",
    },
  },
  finality: {
    title: "Ativar a assinatura de finalidade",
    button: "Ativar",
    sign_here: "Assinar votos de finalidade com os stakes desta carteira neste computador.",
    only_one_computer: "Assine aqui só se nenhum outro computador com suas palavras de recuperação assinar. Se dois computadores assinarem ao mesmo tempo, seu stake pode ser queimado, e moedas queimadas não podem ser recuperadas.",
  },
  node_key: {
    title: "Confiar na nova chave de um nó",
    button: "Confiar",
    trust: "Confiar na nova chave que o nó {1} mostra agora:\n{2}",
    only_if: "Faça isso só se o operador do nó leu para você a mesma chave; caso contrário, alguém pode estar se passando por esse nó. Se ele mostrar outra chave depois, é deixado de lado de novo.",
  },
  branch: {
    title: "Seguir outro ramo da cadeia",
    button: "Segui-lo",
    follow: "Seguir um ramo que substitui o histórico recente da cadeia, da divisão após o bloco {1} até o bloco {2}.",
    only_if: "Faça isso só se souber por que a cadeia se dividiu: pagamentos mostrados desde a divisão podem mudar ou sumir.",
  },
  connection: {
    title: "Alterar como a carteira se conecta",
    button: "Salvar",
    light: "A partir do próximo início, obter a cadeia destes nós em vez do próprio deste computador: {1}.",
    own_and_nodes: "A partir do próximo início, usar o próprio nó deste computador e conectar-se a estes nós: {1}.",
    own: "A partir do próximo início, usar o próprio nó deste computador.",
    open: "Outros nós poderão se conectar a este computador, e o endereço de internet dele se torna público.",
    upnp: "Se o seu roteador permitir, a carteira pede que ele abra uma porta para eles (UPnP), para que nós fora da sua casa possam alcançar este.",
    stop_using: "Parar de usar estes nós salvos: {1}.",
    chosen_only: "Use só nós que você mesmo escolheu.",
    stats: "Contar este nó nas estatísticas da rede do Solvenby: uma vez por dia este computador se conecta a um dos servidores semente do Solvenby para dizer que está online, com um ID aleatório para aquele dia e a sua versão. O servidor vê o endereço deste computador naquele momento, registra só o país e não guarda nenhum endereço.",
  },
  inheritance: {
    move: "{1}: mover {2} para\n{3}",
    kind: {
      start: "Iniciar o seu plano de herança",
      claim: "Reivindicar uma herança",
      end: "Encerrar o seu plano de herança",
      refresh: "Renovar o seu plano de herança",
      leftovers: "Mover o dinheiro deixado por um plano anterior",
      other: "Uma movimentação do plano de herança",
    },
  },
  votes: {
    take_back: {
      text: { "=1": "Retomar os votos de bloco deste stake: esta carteira volta a assiná-los enquanto estiver aberta.", one: "Retomar os votos de bloco destes {1} stakes: esta carteira volta a assiná-los enquanto estiver aberta.", other: "Retomar os votos de bloco destes {1} stakes: esta carteira volta a assiná-los enquanto estiver aberta." },
      title: "Aprove retomar os votos",
      button: "Retomar",
    },
    hand_over: {
      text: { "=1": "Entregar os votos de bloco deste stake a {2} Suas moedas ficam nesta carteira e só você pode retirar o stake. {2} assina os votos e fica com a comissão da recompensa de cada voto. Você pode retomar os votos a qualquer momento.", one: "Entregar os votos de bloco destes {1} stakes a {2} Suas moedas ficam nesta carteira e só você pode retirar o stake. {2} assina os votos e fica com a comissão da recompensa de cada voto. Você pode retomar os votos a qualquer momento.", other: "Entregar os votos de bloco destes {1} stakes a {2} Suas moedas ficam nesta carteira e só você pode retirar o stake. {2} assina os votos e fica com a comissão da recompensa de cada voto. Você pode retomar os votos a qualquer momento." },
      title: "Aprove entregar os votos a um ajudante",
      button: "Entregar os votos",
    },
  },
  moment: {
    today: "{1} de {2}",
    tomorrow: "{1} de {2}",
    weekday: "{1} de {2}",
    date: "{1} de {2}",
  },
};
