// The main view: the sidebar and the content column with the own coin's
// screens. The view's figures come through one task poller (every 2 s, and
// all at once when the user comes back to the wallet page or the program
// says they moved).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ScheduledSendView, SwapView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { arrivingCount, sidebarTabs, tabAfterMode, type TabId } from "../lib/screens";
import { onViewsChanged, TaskPoller } from "../lib/poll";
import { toggledTheme } from "../lib/prefs";
import { errorText } from "../lib/errors";
import { HOME_HISTORY_ROWS, swapLegs } from "../lib/home";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import type { AppStatus, HistoryItem, Notice, Overview } from "./records";
import { CoinMark, ErrorLine, focusIfLost } from "./ui";
import { AnnouncementBanners, Banners, StatusStrip } from "./Frame";
import { PartBoundary, ScreenBoundary } from "./Boundary";
import { setShowingScreen } from "../lib/pageErrors";
import { Home } from "./Home";
import { SendReceive } from "./SendReceive";
import { TransactionView } from "./Details";
import { NoticesPage } from "./Pages";
import { SettingsPage, type ChangePreferences, type SettingsSection } from "./Settings";
import { Earn } from "./Earn";
import { Mine } from "./Mine";
import { ExplorerPage } from "./Explorer";
import { NodePage } from "./Node";
import { ChatTab } from "./Chat";
import { SwapTab } from "./Swap";
import { TradePage } from "./Trade";
import { VenPayPage } from "./VenPay";
import { ReportsPage } from "./Reports";
import { GamesPage, MemePage, PoolsPage, PredictPage, SpendPage } from "./Preview";
import type { ChatPayRequest } from "../lib/chat";
import { CoinPage, enabledCoins, type CoinStatus, type CoinStatuses } from "./Coins";
import { CHAIN_COINS, chainOf, coinHistoryLine, ethHistoryLine, solHistoryLine, viewAfterCoins, xmrHistoryLine, type ChainCoin, type WalletCoin } from "../lib/coins";
import type { ActivityRow } from "../lib/home";
import type { CoinHistoryItem, XmrHistoryItem } from "../contract/types";

export type Page = "wallet" | "settings" | "notices";

const TAB_KEYS: Record<TabId, string> = {
  home: "main.tabs.home",
  send: "main.tabs.sendReceive",
  spend: "main.tabs.spend",
  stake: "main.tabs.earn",
  mine: "main.tabs.mine",
  swap: "main.tabs.swap",
  trade: "main.tabs.trade",
  pools: "main.tabs.pools",
  chat: "main.tabs.chat",
  explorer: "main.tabs.explorer",
  node: "main.tabs.node",
  predict: "main.tabs.predict",
  meme: "main.tabs.meme",
  venpay: "",
  games: "main.tabs.games",
};

export interface MainProps {
  status: AppStatus;
  notices: Notice[];
  page: Page;
  setPage(page: Page): void;
  changePreferences: ChangePreferences;
  locked(): void;
  reloadNotices(): void;
  // The wallet was restored in this run of the page.
  restored?: boolean;
}


// After a sidebar button opened its screen, the keyboard goes on in that
// screen from its heading, not through the rest of the sidebar; unless the
// user has gone on to a box or button of their own before the screen was
// drawn, whose keys it would take.
function focusScreenHeading(pressed: HTMLElement) {
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now && now !== pressed && now !== document.body) return;
    const heading = document.querySelector<HTMLElement>("main h1");
    if (!heading) return;
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    heading.focus();
  });
}

export function Main({ status, notices, page, setPage, changePreferences, locked, reloadNotices, restored = false }: MainProps) {
  const { t, code, el } = useTexts();
  const [tab, setTab] = useState<string>("home");
  const [sub, setSub] = useState<"send" | "receive">("send");
  const [openTx, setOpenTx] = useState<string | null>(null);
  const [overview, setOverview] = useState<Overview | null>(null);
  const [overviewError, setOverviewError] = useState<string | null>(null);
  const [history, setHistory] = useState<HistoryItem[]>([]);
  const [swaps, setSwaps] = useState<SwapView[]>([]);
  // The swaps' payments, named as such on the coin pages.
  const legs = useMemo(() => swapLegs(swaps), [swaps]);
  // Null when the list could not be read: no scheduled list shows then.
  const [scheduled, setScheduled] = useState<ScheduledSendView[] | null>(null);
  const [stale, setStale] = useState(false);
  const [lockError, setLockError] = useState<string | null>(null);
  const [settingsSection, setSettingsSection] = useState<SettingsSection>("security");
  const [coins, setCoins] = useState<CoinStatuses>({});
  const coinsRef = useRef<CoinStatuses>({});
  const codeRef = useRef(code);
  codeRef.current = code;
  const [coinRows, setCoinRows] = useState<Partial<Record<ChainCoin, ActivityRow[]>>>({});
  const [coinPage, setCoinPage] = useState<WalletCoin>("BTC");
  const [sendCoin, setSendCoin] = useState<"SLVB" | WalletCoin>("SLVB");
  // A payment request from chat that the Send screen shows; gone once the
  // user moves to another screen.
  const [chatRequest, setChatRequest] = useState<ChatPayRequest | null>(null);
  const returnFocus = useRef<string | null>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);

  // Each coin's status, and its history rows for Home's activity while it
  // runs; a coin's failed poll keeps its last figures.
  const coinTasks = () => {
    const status = (coin: ChainCoin, ask: () => Promise<CoinStatus>) => async () => {
      const s = await ask();
      coinsRef.current = { ...coinsRef.current, [coin]: s };
      setCoins(coinsRef.current);
    };
    const rows = (coin: ChainCoin, ask: () => Promise<ActivityRow[]>) => async () => {
      const s = coinsRef.current[coin];
      if (!s?.enabled || !s.running) {
        setCoinRows((r) => (r[coin] ? { ...r, [coin]: undefined } : r));
        return;
      }
      const list = await ask();
      setCoinRows((r) => ({ ...r, [coin]: list }));
    };
    const chainRows = (coin: "BTC" | "LTC") => async () => {
      const items = ((await (coin === "BTC" ? client.btcHistory(50) : client.ltcHistory(50))) ?? []) as CoinHistoryItem[];
      const s = coinsRef.current[coin];
      const needed = s && "confirmations_needed" in s ? s.confirmations_needed : 1;
      return items.map((h): ActivityRow => {
        const line = coinHistoryLine(h, coin, needed);
        return { coin, time: h.time, outgoing: line.outgoing, key: h.txid, title: line.title, state: line.state };
      });
    };
    const xmrRows = async () => {
      const items = ((await client.xmrHistory(50)) ?? []) as XmrHistoryItem[];
      return items.map((h): ActivityRow => {
        const line = xmrHistoryLine(h, (sec) => fullTime(sec, codeRef.current));
        return { coin: "XMR", time: h.about_time, outgoing: h.outgoing, key: h.txid, title: line.title, state: line.state };
      });
    };
    const solRows = async () =>
      ((await client.solHistory(50))?.items ?? []).map((h): ActivityRow => {
        const line = solHistoryLine(h);
        return { coin: "SOL", time: h.time, outgoing: line.outgoing, key: h.txid, title: line.title, state: line.state };
      });
    // ETH and USDC rows each under their own coin.
    const ethRows = async () =>
      ((await client.ethHistory(50))?.items ?? []).map((h): ActivityRow => {
        const line = ethHistoryLine(h, (sec) => fullTime(sec, codeRef.current));
        return { coin: h.asset === "USDC" ? "USDC" : "ETH", time: h.time, outgoing: line.outgoing, key: h.id, title: line.title, state: line.state };
      });
    return {
      btcStatus: status("BTC", () => client.btcStatus()),
      ltcStatus: status("LTC", () => client.ltcStatus()),
      solStatus: status("SOL", () => client.solStatus()),
      ethStatus: status("ETH", () => client.ethStatus()),
      xmrStatus: status("XMR", () => client.xmrStatus()),
      btcRows: rows("BTC", chainRows("BTC")),
      ltcRows: rows("LTC", chainRows("LTC")),
      solRows: rows("SOL", solRows),
      ethRows: rows("ETH", ethRows),
      xmrRows: rows("XMR", xmrRows),
    };
  };
  const poller = useMemo(
    () =>
      new TaskPoller({
        overview: async () => {
          try {
            setOverview((await client.overview()) as Overview);
            setOverviewError(null);
          } catch (e) {
            setOverviewError(errorText(e, t("common.somethingWentWrong"), code));
            throw e;
          }
        },
        history: async () => setHistory(((await client.history(HOME_HISTORY_ROWS)) as HistoryItem[]) ?? []),
        scheduled: async () => {
          try {
            setScheduled(await client.scheduled());
          } catch {
            setScheduled(null);
          }
        },
        // The swaps, for Home's running ones and the names of their
        // payments; none while they can't be read (swaps off, no records).
        swaps: async () => {
          try {
            setSwaps((await client.swaps()) ?? []);
          } catch {
            setSwaps([]);
          }
        },
        ...coinTasks(),
      }),
    [],
  );
  useEffect(() => {
    poller.poll();
    const id = setInterval(() => {
      poller.poll();
      setStale(poller.anyStale());
    }, 2000);
    // Told that the views moved: asked at once, not at the next tick.
    const unlisten = onViewsChanged(() => poller.nowAll());
    return () => {
      clearInterval(id);
      unlisten();
      poller.stop();
    };
  }, [poller]);

  const advanced = status.preferences.advanced;
  useEffect(() => setTab((current) => tabAfterMode(current, advanced)), [advanced]);
  // Settings and the notices open at their top, not where the wallet's
  // screen was scrolled to.
  useEffect(() => {
    window.scrollTo(0, 0);
  }, [page]);
  // A coin switched off while its page or its Send shows gives Home, and the
  // coin chips go back to the own coin.
  const onCoins = enabledCoins(coins);
  const onKey = onCoins.join(",");
  useEffect(() => {
    const next = viewAfterCoins({ tab, coinPage, sendCoin }, onCoins);
    if (next.sendCoin !== sendCoin) setSendCoin(next.sendCoin);
    if (next.tab !== tab) setTab(next.tab);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onKey]);

  const open = useCallback(
    (next: string) => {
      setOpenTx(null);
      setChatRequest(null);
      setPage("wallet");
      setTab(next === "earn" ? "stake" : next);
      // A page opens at its top, not where the last one was scrolled to.
      window.scrollTo(0, 0);
      // Opened from a button of the screen it replaces: the focus goes to
      // the new screen's heading.
      focusIfLost(() => headingRef.current);
      poller.nowAll();
    },
    [poller, setPage],
  );

  // "VenPay" is a name, the same in every language.
  const tabLabel = (id: TabId) => (id === "venpay" ? "VenPay" : t(TAB_KEYS[id] || "main.tabs.home"));
  const arriving = arrivingCount(history);
  const unread = notices.filter((n) => !n.read).length;
  const systemDark = typeof window !== "undefined" && window.matchMedia?.("(prefers-color-scheme: dark)").matches;
  const showsDark = toggledTheme(status.preferences.theme, systemDark) === "light";
  const tabs = sidebarTabs(advanced, status);

  const lock = async () => {
    try {
      await client.lockWallet();
      setLockError(null);
    } catch (e) {
      setLockError(errorText(e instanceof Error ? null : e, t("common.somethingWentWrong"), code));
    }
    setPage("wallet");
    locked();
  };

  // A transaction opened from Home's activity shows at the top of the
  // window; Home stays behind it, hidden, with its list as it was, and Back
  // returns to where Home was scrolled with the row's button focused.
  const homeScroll = useRef<{ window: number; content: number } | null>(null);
  const openDetails = (txid: string) => {
    homeScroll.current = { window: window.scrollY, content: document.querySelector("main")?.scrollTop ?? 0 };
    setOpenTx(txid);
    requestAnimationFrame(() => {
      window.scrollTo(0, 0);
      document.querySelector("main")?.scrollTo(0, 0);
    });
  };
  const closeDetails = () => {
    const txid = openTx;
    const scroll = homeScroll.current;
    homeScroll.current = null;
    setOpenTx(null);
    returnFocus.current = txid;
    requestAnimationFrame(() => {
      if (scroll) {
        document.querySelector("main")?.scrollTo(0, scroll.content);
        window.scrollTo(0, scroll.window);
      }
      const row = txid ? document.querySelector<HTMLElement>(`[data-txid="${CSS.escape(txid)}"]`) : null;
      if (row) row.focus({ preventScroll: scroll !== null });
      else headingRef.current?.focus();
    });
  };

  // "Update now" anywhere opens Settings on its updates and brings their
  // heading into view.
  const updateNow = () => {
    setSettingsSection("about");
    setPage("settings");
    requestAnimationFrame(() => requestAnimationFrame(() => document.getElementById("updates")?.scrollIntoView()));
  };

  let content: React.ReactNode;
  if (page === "settings") content = <SettingsPage status={status} changePreferences={changePreferences} back={() => open(tab)} section={settingsSection} />;
  else if (page === "notices") content = (
      <NoticesPage notices={notices} reload={reloadNotices} back={() => open(tab)} openSettings={() => setPage("settings")} openChat={() => open("chat")} />
    );
  else if (openTx && tab !== "home") content = <TransactionView txid={openTx} advanced={advanced} history={history} close={closeDetails} />;
  else if (tab === "home")
    content = (
      <>
        {openTx && <TransactionView txid={openTx} advanced={advanced} history={history} close={closeDetails} />}
        <div className="home-behind" hidden={openTx !== null}>
      <Home
        restored={restored}
        status={status}
        overview={overview}
        overviewError={overviewError}
        history={history}
        scheduled={scheduled}
        advanced={advanced}
        stale={stale}
        openTx={openDetails}
        open={(to, s) => {
          if (s) setSub(s);
          open(to);
        }}
        kick={() => poller.nowAll()}
        headingRef={headingRef}
        coins={coins}
        coinRows={CHAIN_COINS.filter((c) => coins[c]?.enabled === true).flatMap((c) => coinRows[c] ?? [])}
        openCoin={(c) => {
          setCoinPage(chainOf(c));
          open("coin");
        }}
        swaps={swaps}
      />
        </div>
      </>
    );
  else if (tab === "coin" && coins[chainOf(coinPage)])
    content = (
      <CoinPage
        coin={coinPage}
        status={coins[chainOf(coinPage)]!}
        advanced={advanced}
        kick={() => poller.nowAll()}
        headingRef={headingRef}
        ownChainWaits={overview !== null && overview.wallet_height === 0}
        legs={legs}
        openSend={(c) => {
          setSendCoin(c ?? coinPage);
          setSub("send");
          open("send");
        }}
        openReceive={() => {
          setSendCoin(coinPage);
          setSub("receive");
          open("send");
        }}
      />
    );
  else if (tab === "send")
    content = (
      <SendReceive
        sub={sub}
        setSub={setSub}
        overview={overview}
        history={history}
        scheduled={scheduled}
        advanced={advanced}
        kick={() => poller.nowAll()}
        done={() => {
          open("home");
        }}
        coins={coins}
        coin={sendCoin}
        setCoin={setSendCoin}
        request={chatRequest}
      />
    );
  else if (tab === "stake")
    content = <Earn status={status} advanced={advanced} changed={() => poller.nowAll()} openPools={() => open("pools")} />;
  else if (tab === "mine") content = <Mine status={status} advanced={advanced} noBlockMinutes={overview?.no_block_minutes ?? null} />;
  else if (tab === "explorer") content = <ExplorerPage advanced={advanced} headingRef={headingRef} />;
  else if (tab === "node") content = <NodePage headingRef={headingRef} />;
  else if (tab === "swap") content = <SwapTab status={status} headingRef={headingRef} />;
  else if (tab === "chat")
    content = (
      <ChatTab
        headingRef={headingRef}
        pay={(request) => {
          setSendCoin("SLVB");
          setSub("send");
          open("send");
          setChatRequest(request);
        }}
      />
    );
  else if (tab === "trade") content = <TradePage status={status} headingRef={headingRef} openPools={() => open("pools")} />;
  else if (tab === "venpay") content = <VenPayPage headingRef={headingRef} />;
  else if (tab === "reports") content = <ReportsPage headingRef={headingRef} />;
  else if (tab === "spend") content = <SpendPage headingRef={headingRef} />;
  else if (tab === "pools") content = <PoolsPage headingRef={headingRef} />;
  else if (tab === "predict") content = <PredictPage headingRef={headingRef} />;
  else if (tab === "meme") content = <MemePage headingRef={headingRef} />;
  else if (tab === "games") content = <GamesPage headingRef={headingRef} />;
  else
    content = (
      <section className="card">
        <h1 ref={headingRef} tabIndex={-1}>
          {tab === "reports" ? t("soon.reports.title") : tabLabel(tab as TabId)}
        </h1>
        <p>{t("main.tabs.comingSoon")}</p>
      </section>
    );

  // The screen's name in the diagnostics log; a change of it clears a
  // failed screen's panel.
  const screenName =
    page !== "wallet" ? page : openTx ? "details" : tab === "coin" ? `coin ${coinPage}` : tab === "send" ? `send ${sendCoin}` : tab;
  useEffect(() => setShowingScreen(screenName), [screenName]);

  return (
    <div className="main-view">
      <nav className="sidebar" aria-label={t("main.sidebar.sections")}>
        <div className="brand">
          <CoinMark size={40} />
          <span>Solvenby</span>
        </div>
        {status.network !== "mainnet" && <p className="badge test">{t("common.testNetworkBadge")}</p>}
        <ul className="tabs">
          {tabs.map(({ id, soon }) => {
            const label = id === "send" && arriving > 0 ? t("main.tabs.sendReceiveArriving", { 1: arriving }) : tabLabel(id);
            const purpose = id === "swap" ? t("main.tabs.swapPurpose") : id === "trade" ? t("main.tabs.tradePurpose") : null;
            return (
              <li key={id}>
                <button
                  type="button"
                  aria-current={page === "wallet" && tab === id ? "page" : undefined}
                  data-tab={id}
                  onClick={(e) => {
                    if (id === "send" && arriving > 0) setSub("receive");
                    open(id);
                    focusScreenHeading(e.currentTarget);
                  }}
                >
                  {label}
                  {/* The visible words are the button's name: "Spend Coming soon". */}
                  {soon && <span className="tag"> {t("main.tabs.comingSoon")}</span>}
                  {purpose && <span className="purpose"> {purpose}</span>}
                </button>
              </li>
            );
          })}
        </ul>
        {/* The name holds the visible text: "Notifications (2)" with its
            count shown as a badge; "Notifications (0)" for none. */}
        <button
          type="button"
          aria-label={unread > 0 ? undefined : t("main.sidebar.notificationsCount", { 1: 0 })}
          onClick={() => setPage(page === "notices" ? "wallet" : "notices")}
        >
          {unread > 0 ? el("main.sidebar.notificationsCount", { 1: <span className="count">{unread}</span> }) : t("main.sidebar.notifications")}
        </button>
        <button
          type="button"
          aria-current={page === "settings" ? "page" : undefined}
          onClick={(e) => {
            setSettingsSection("security");
            setPage("settings");
            window.scrollTo(0, 0);
            // As the tabs above: the keyboard goes on from Settings' heading.
            focusScreenHeading(e.currentTarget);
          }}
        >
          {t("main.sidebar.settings")}
        </button>
        <button type="button" onClick={() => changePreferences({ ...status.preferences, theme: toggledTheme(status.preferences.theme, systemDark) })}>
          {showsDark ? t("main.sidebar.lightMode") : t("main.sidebar.darkMode")}
        </button>
        <label className="check mode">
          <input type="checkbox" checked={advanced} onChange={(e) => changePreferences({ ...status.preferences, advanced: e.target.checked })} />
          {t("main.sidebar.advanced")}
          <span className="hint">
            {advanced ? t("main.sidebar.advancedMode") : t("main.sidebar.simpleMode")} · {advanced ? t("main.sidebar.switchToSimple") : t("main.sidebar.switchToAdvanced")}
          </span>
        </label>
        <PartBoundary name="status strip" resetKey={overview}>
          <StatusStrip overview={overview} light={status.mode === "light"} stale={stale} />
        </PartBoundary>
        <p className="hint">{t("common.priceNote")}</p>
        <button type="button" onClick={lock}>
          {t("main.sidebar.lock")}
        </button>
        <ErrorLine text={lockError} />
      </nav>
      <main className="content">
        <PartBoundary name="banners" resetKey={overview}>
          <Banners overview={overview} light={status.mode === "light"} advanced={advanced} kick={() => poller.nowAll()} />
        </PartBoundary>
        <PartBoundary name="announcements">
          <AnnouncementBanners onHome={page === "wallet" && !openTx && tab === "home"} updateNow={updateNow} />
        </PartBoundary>
        <ScreenBoundary name={screenName} resetKey={screenName} home={() => open("home")}>
          {content}
        </ScreenBoundary>
      </main>
    </div>
  );
}
