// The official channels of the Chat tab: the block of the conversation list
// that names the four channels with their new-post counts, and the channel
// screen with its posts, votes and composer. The list polls `channels`, a
// channel screen polls `channel_messages` and then asks for the list again
// (reading a channel clears its count). Posts, author names and the
// program's channel names enter the page only as text.
import { useEffect, useRef, useState } from "react";
import type { ChannelPostView, ChannelView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { errorText } from "../lib/errors";
import { listTime } from "../lib/time";
import { client } from "../lib/transport";
import { usePhrases } from "./Frame";
import { ErrorLine, useAction } from "./ui";

// The four channels in the order they are listed.
export const CHANNEL_IDS = ["dev", "general", "ideas", "requests"] as const;
export type ChannelId = (typeof CHANNEL_IDS)[number];

export const CHANNELS_POLL_MS = 15_000;
export const CHANNEL_POSTS_POLL_MS = 15_000;

type T = (key: string, values?: Record<string, string | number>) => string;

export function isChannelId(id: string): id is ChannelId {
  return (CHANNEL_IDS as readonly string[]).includes(id);
}

// One channel as the page shows it: the program's name and line when
// `channels` answered with that channel, else the page's own.
export interface ChannelRow {
  id: string;
  name: string;
  sub: string;
  // Posting and voting are possible at all (the channel carries no note).
  live: boolean;
  unread: number;
  view: ChannelView | null;
}

export function channelRow(id: string, channels: ChannelView[] | null, t: T): ChannelRow {
  const view = channels?.find((c) => c.id === id) ?? null;
  const known = isChannelId(id);
  return {
    id,
    // A channel the page knows is named in the page's language; the
    // program's names are its English ones.
    name: known ? t(`chat.channels.${id}.name`) : view?.name || id,
    sub: known ? t(`chat.channels.${id}.sub`) : view?.sub || "",
    live: view !== null && view.note === null,
    unread: view?.unread ?? 0,
    view,
  };
}

export function channelRows(channels: ChannelView[] | null, t: T): ChannelRow[] {
  return CHANNEL_IDS.map((id) => channelRow(id, channels, t));
}

// "Coming soon" stands by the heading once the list is known and no
// channel in it is live; before the first answer nothing is claimed.
export function comingSoon(channels: ChannelView[] | null): boolean {
  if (channels === null) return false;
  return CHANNEL_IDS.every((id) => {
    const view = channels.find((c) => c.id === id);
    return view === undefined || view.note !== null;
  });
}

// A post's vote button: none where votes are not counted; disabled after
// the user's own vote, where voting is not allowed now, or while a vote
// is being sent.
export interface VoteButton {
  count: number;
  disabled: boolean;
}

export function voteButton(post: ChannelPostView, view: ChannelView | null, sending: boolean): VoteButton | null {
  if (post.votes === null) return null;
  return { count: post.votes, disabled: post.my_vote || !(view?.can_vote ?? false) || sending };
}

// Callbacks of the lists polled by useChannels, asked to poll at once.
const reloads = new Set<() => void>();

// Asks every polled channel list for a fresh answer now.
export function reloadChannels(): void {
  for (const reload of reloads) reload();
}

export function useChannels(): ChannelView[] | null {
  const [channels, setChannels] = useState<ChannelView[] | null>(null);
  useEffect(() => {
    let alive = true;
    let running = false;
    let again = false;
    const run = () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      client
        .channels()
        .then(
          (list) => {
            if (alive) setChannels(list);
          },
          // A failed poll keeps the last list.
          () => undefined,
        )
        .finally(() => {
          running = false;
          if (alive && again) {
            again = false;
            run();
          }
        });
    };
    reloads.add(run);
    run();
    const timer = setInterval(() => {
      if (!running) run();
    }, CHANNELS_POLL_MS);
    return () => {
      alive = false;
      reloads.delete(run);
      clearInterval(timer);
    };
  }, []);
  return channels;
}

export function ChannelsSection(props: { channels: ChannelView[] | null; chosen: string | null; onChoose: (id: string) => void }) {
  const { t } = useTexts();
  const rows = channelRows(props.channels, t);
  return (
    <section className="chat-channels" aria-labelledby="chat-channels-heading">
      <h3 id="chat-channels-heading">
        {t("chat.list.officialHeading")}
        {comingSoon(props.channels) && (
          <>
            {" "}
            <span className="tag">{t("chat.comingSoon")}</span>
          </>
        )}
      </h3>
      <ul className="plain">
        {rows.map((row) => (
          <li key={row.id}>
            <button
              type="button"
              className="coin-row"
              aria-current={props.chosen === row.id ? "true" : undefined}
              onClick={() => props.onChoose(row.id)}
            >
              <span className="name">{row.name}</span> <span className="hint">{row.sub}</span>
              {row.unread > 0 && (
                <>
                  {" "}
                  <span className="badge">{t("chat.newCount", { 1: row.unread })}</span>
                </>
              )}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

// The posts of a channel, oldest first, each with its vote button where
// votes are counted.
export function ChannelPosts(props: {
  posts: ChannelPostView[];
  view: ChannelView | null;
  voting: boolean;
  now: number;
  onVote: (post: string) => void;
}) {
  const { t, code } = useTexts();
  if (props.posts.length === 0) return <p className="hint">{t("chat.channel.noPosts")}</p>;
  const words = { today: t("main.when.today"), yesterday: t("main.when.yesterday") };
  return (
    <ol className="plain channel-posts">
      {props.posts.map((post) => {
        const vote = voteButton(post, props.view, props.voting);
        return (
          <li key={post.id} className="card">
            <p>
              <strong>
                <bdi>{post.team ? t("chat.channel.team") : post.author}</bdi>
              </strong>
              {" · "}
              <span className="when">{listTime(post.time, props.now, code, words)}</span>
            </p>
            <p className="channel-post-text">{post.text}</p>
            {vote && (
              // The button shows its count, which its name includes, so
              // that it can be named by what it shows (the arrow before
              // the count is the style sheet's).
              <button
                type="button"
                className="vote"
                aria-label={t("chat.channel.voteFor", { 1: vote.count })}
                aria-pressed={post.my_vote}
                disabled={vote.disabled}
                onClick={() => props.onVote(post.id)}
              >
                {vote.count}
              </button>
            )}
          </li>
        );
      })}
    </ol>
  );
}

// What a channel screen says above its posts: the line, the note, and when
// live the relays' problem and the channel's own warning.
export function ChannelHeader(props: { row: ChannelRow; onBack: () => void }) {
  const { t, say } = usePhrases();
  const { row } = props;
  const known = isChannelId(row.id);
  return (
    <>
      <div className="heading-row">
        {/* Opening the channel puts the focus here, as on the other chat screens. */}
        <h2 tabIndex={-1}>
          {row.name}
          {!row.live && (
            <>
              {" "}
              <span className="tag">{t("chat.comingSoon")}</span>
            </>
          )}
        </h2>
        <button type="button" onClick={props.onBack}>
          {t("chat.backToChats")}
        </button>
      </div>
      <p className="hint">{row.live ? t("chat.channel.publicChannel") : known ? t(`chat.channels.${row.id}.about`) : row.sub}</p>
      {row.view?.note && <p className="note">{say(phraseOr(row.view.note_phrase, row.view.note))}</p>}
      {row.live && row.view?.problem && <p className="warn">{say(phraseOr(row.view.problem_phrase, row.view.problem))}</p>}
      {row.live && row.id === "general" && <p className="warn-block">{t("chat.channels.general.warn")}</p>}
      <p className="note">{t("chat.channel.neverFirst")}</p>
    </>
  );
}

export function ChannelScreen(props: { id: string; channels: ChannelView[] | null; onBack: () => void; onChanged: () => void }) {
  const { t, code } = useTexts();
  const { id } = props;
  const row = channelRow(id, props.channels, t);
  const [posts, setPosts] = useState<ChannelPostView[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [now, setNow] = useState(() => Math.floor(Date.now() / 1000));
  const posting = useAction();
  const voting = useAction();
  const reload = useRef<() => void>(() => undefined);
  const changed = useRef(props.onChanged);
  changed.current = props.onChanged;

  useEffect(() => {
    let alive = true;
    let running = false;
    let again = false;
    setPosts(null);
    setLoadError(null);
    const run = () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      client
        .channelMessages(id)
        .then(
          (list) => {
            if (!alive) return;
            setPosts(list);
            setLoadError(null);
            setNow(Math.floor(Date.now() / 1000));
            // Reading marked the posts read: the list's counts moved.
            reloadChannels();
            changed.current();
          },
          (e) => {
            if (alive) setLoadError(errorText(e, t("common.somethingWentWrong"), code));
          },
        )
        .finally(() => {
          running = false;
          if (alive && again) {
            again = false;
            run();
          }
        });
    };
    reload.current = run;
    run();
    const timer = setInterval(() => {
      if (!running) run();
    }, CHANNEL_POSTS_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
    // The texts only word a failure; a language change needs no new poll.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  const send = async () => {
    const ok = await posting.run(() => client.channelPost(id, draft));
    if (ok === undefined) return;
    setDraft("");
    reload.current();
  };
  const vote = async (post: string) => {
    const ok = await voting.run(() => client.channelVote(id, post));
    if (ok === undefined) return;
    reload.current();
  };

  const known = isChannelId(id);
  const placeholder = known && id !== "dev" ? t(`chat.channels.${id}.placeholder`) : "";
  const sendLabel = id === "ideas" || id === "requests" ? t(`chat.channels.${id}.sendLabel`) : t("chat.send");
  return (
    <section className="chat-channel" aria-label={row.name}>
      <ChannelHeader row={row} onBack={props.onBack} />
      <h3>{t("chat.channel.posts")}</h3>
      <ErrorLine text={loadError} />
      {posts === null ? (
        !loadError && <p className="loading">{t("common.loading")}</p>
      ) : (
        <ChannelPosts posts={posts} view={row.view} voting={voting.busy} now={now} onVote={(post) => void vote(post)} />
      )}
      <ErrorLine text={voting.error} />
      {row.view?.can_post ? (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (draft.trim() !== "" && !posting.busy) void send();
          }}
        >
          <textarea
            aria-label={placeholder || sendLabel}
            placeholder={placeholder}
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
          />
          <button type="submit" disabled={draft.trim() === "" || posting.busy}>
            {sendLabel}
          </button>
          <ErrorLine text={posting.error} />
        </form>
      ) : (
        id === "dev" && <p className="hint">{t("chat.channel.onlyTeam")}</p>
      )}
    </section>
  );
}
