// The official channels of the Chat tab.
import type { JSX } from "react";
import { useTexts } from "../i18n/I18n";

export interface ChannelView {
  id: string;
  name: string;
  sub: string;
  kind: string;
  can_post: boolean;
  can_vote: boolean;
  unread: number;
  note: string | null;
  problem: string | null;
}

export function useChannels(): ChannelView[] | null {
  return null;
}

export function ChannelsSection(props: { channels: ChannelView[] | null; chosen: string | null; onChoose: (id: string) => void }): JSX.Element {
  const { t } = useTexts();
  void props;
  return (
    <div className="chat-section">
      <h3>{t("chat.list.officialHeading")}</h3>
      <p className="hint">{t("chat.comingSoon")}</p>
    </div>
  );
}

export function ChannelScreen(props: { id: string; channels: ChannelView[] | null; onBack: () => void; onChanged: () => void }): JSX.Element {
  const { t } = useTexts();
  return (
    <section className="card">
      <button type="button" onClick={props.onBack}>
        {t("chat.backToChats")}
      </button>
      <p>{t("chat.comingSoon")}</p>
    </section>
  );
}
