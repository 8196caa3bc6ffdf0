// Where a failed render stops: each screen, the frame's own parts and the
// app frame as a whole have their boundary, so one fault never empties the
// window. A screen's failure shows its panel in the user's language with
// Reload (the screen again, from its start) and Back to Home; a part of the
// frame that fails shows nothing until its figures change. Each failure
// goes to the program's diagnostics log.
import { Component, useEffect, useRef, type ErrorInfo, type ReactNode } from "react";
import { useTexts } from "../i18n/I18n";
import { ErrorReporter } from "../lib/pageErrors";
import { client } from "../lib/transport";
import { focusIfLost } from "./ui";

export const pageErrors = new ErrorReporter((screen, message, stack) => client.reportPageError(screen, message, stack));

export function FailurePanel({ reload, home }: { reload(): void; home?: () => void }) {
  const { t } = useTexts();
  const heading = useRef<HTMLHeadingElement>(null);
  // The control that had the focus went with the screen: it goes on from here.
  useEffect(() => focusIfLost(() => heading.current), []);
  return (
    <section className="card failed" role="alert">
      <h1 ref={heading} tabIndex={-1}>
        {t("common.screenFailed")}
      </h1>
      <p>{t("common.screenFailedHint")}</p>
      <div className="actions">
        <button type="button" className="primary" onClick={reload}>
          {t("common.reload")}
        </button>
        {home && (
          <button type="button" onClick={home}>
            {t("common.backToHome")}
          </button>
        )}
      </div>
    </section>
  );
}

interface BoundaryProps {
  // The name the failure is reported under.
  name: string;
  // A change of it after a failure shows the children again (another
  // screen opened, new figures for a part).
  resetKey?: unknown;
  // What shows instead of the failed children; given the way to show
  // them again.
  fallback(retry: () => void): ReactNode;
  children: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  // Counts the retries, so the children start afresh each time.
  attempt: number;
}

export class Boundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    pageErrors.report(this.props.name, error, info.componentStack ?? "");
  }

  override componentDidUpdate(before: BoundaryProps) {
    if (this.state.failed && !Object.is(before.resetKey, this.props.resetKey)) this.retry();
  }

  retry = () => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));

  override render() {
    if (this.state.failed) return this.props.fallback(this.retry);
    return <Keyed key={this.state.attempt}>{this.props.children}</Keyed>;
  }
}

function Keyed({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

// A screen's boundary: its failure panel, Back to Home when `home` is given.
export function ScreenBoundary({ name, resetKey, home, children }: { name: string; resetKey?: unknown; home?: () => void; children: ReactNode }) {
  return (
    <Boundary
      name={name}
      resetKey={resetKey}
      fallback={(retry) => (
        <FailurePanel
          reload={retry}
          home={
            home &&
            (() => {
              retry();
              home();
            })
          }
        />
      )}
    >
      {children}
    </Boundary>
  );
}

// A part of the frame beside the screen: nothing shows while it has failed.
export function PartBoundary({ name, resetKey, children }: { name: string; resetKey?: unknown; children: ReactNode }) {
  return (
    <Boundary name={name} resetKey={resetKey} fallback={() => null}>
      {children}
    </Boundary>
  );
}
