// The own-coin send's advanced choices: the fee rate and which coins to spend.
import { useEffect, useState } from "react";
import type { CoinView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { fullAmount, shortText } from "../lib/amount";
import { errorText } from "../lib/errors";
import { canTick, chosenTotal, CUSTOM_FEE_MAX, FEE_CHOICES, keepChosen, toggleChosen, type FeeChoice } from "../lib/send";
import { client } from "../lib/transport";
import { ErrorLine } from "./ui";

interface Props {
  fee: FeeChoice;
  setFee(fee: FeeChoice): void;
  customFee: string;
  setCustomFee(text: string): void;
  // The ticked coins, or null while the wallet picks them.
  chosen: string[] | null;
  setChosen(chosen: string[] | null): void;
}

export function FeeAndCoins({ fee, setFee, customFee, setCustomFee, chosen, setChosen }: Props) {
  const { t, code } = useTexts();
  const [coins, setCoins] = useState<CoinView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const choosing = chosen !== null;

  // The list loads when the box is ticked; chosen coins that are no longer
  // spendable are dropped then.
  useEffect(() => {
    if (!choosing) return;
    let alive = true;
    setError(null);
    client.coins().then(
      (list) => {
        if (!alive) return;
        setCoins(list);
        setChosen(keepChosen(chosen ?? [], list));
      },
      (e) => alive && setError(errorText(e, t("common.somethingWentWrong"), code)),
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [choosing]);

  const picked = chosen ?? [];
  return (
    <fieldset className="choices" aria-label={t("tools.sendChoices.legend")}>
      <legend>{t("main.send.feeAndCoins")}</legend>
      <div role="radiogroup" aria-label={t("tools.sendChoices.networkFee")} className="fee-choices">
        <p className="label">{t("tools.sendChoices.networkFee")}</p>
        {FEE_CHOICES.map((c) => (
          <label key={c} className="check">
            <input type="radio" name="fee" checked={fee === c} onChange={() => setFee(c)} />
            <span>
              <strong>{t(`tools.sendChoices.${c}`)}</strong>{" "}
              <span className="hint">{c === "custom" ? t("tools.sendChoices.customHint", { 1: CUSTOM_FEE_MAX }) : t(`tools.sendChoices.${c}Hint`)}</span>
            </span>
          </label>
        ))}
        {fee === "custom" && (
          <label className="field inline">
            {t("tools.sendChoices.feeRate")}
            <input inputMode="numeric" autoComplete="off" value={customFee} onChange={(e) => setCustomFee(e.target.value)} />
          </label>
        )}
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={choosing}
          onChange={(e) => {
            // Unticking the box clears the choice.
            setChosen(e.target.checked ? [] : null);
            if (!e.target.checked) setCoins(null);
          }}
        />
        <span>
          {t("tools.sendChoices.chooseCoins")} <span className="hint">{t("tools.sendChoices.chooseCoinsHint")}</span>
        </span>
      </label>
      {choosing && (
        <div className="coin-choice">
          <p className="note">{t("tools.sendChoices.privacyNote")}</p>
          <ErrorLine text={error} />
          {coins === null ? (
            !error && <p className="loading">{t("tools.sendChoices.loadingCoins")}</p>
          ) : coins.length === 0 ? (
            <p className="hint">{t("tools.sendChoices.noCoins")}</p>
          ) : (
            <ul aria-label={t("tools.sendChoices.yourCoins")}>
              {coins.map((c) => (
                <li key={c.id}>
                  <label className="check">
                    <input type="checkbox" disabled={!canTick(c) && !picked.includes(c.id)} checked={picked.includes(c.id)} onChange={() => setChosen(toggleChosen(picked, c))} />
                    <span>
                      <strong>{fullAmount(c.amount)} SLVB</strong> <span className="mono">{shortText(c.address, 8)}</span>{" "}
                      <span className="hint">
                        {c.status === "maturing"
                          ? t("tools.sendChoices.maturing", { 1: c.blocks_until_spendable })
                          : c.status === "unlocking"
                            ? t("tools.sendChoices.unlocking", { 1: c.blocks_until_spendable })
                            : t("tools.sendChoices.confirmations", { 1: c.confirmations })}
                      </span>
                    </span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          {picked.length > 0 && coins && <p>{t("tools.sendChoices.coinsChosen", { 1: picked.length, total: `${fullAmount(chosenTotal(picked, coins))} SLVB` })}</p>}
        </div>
      )}
    </fieldset>
  );
}
