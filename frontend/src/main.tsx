import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";
import "./styles/app.css";
import { pageErrors, ScreenBoundary } from "./app/Boundary";
import { Root } from "./app/Root";
import { I18nProvider } from "./i18n/I18n";
import { reportWindowErrors } from "./lib/pageErrors";

// What fails outside a render reaches the window: it is reported, and the
// page shows on.
reportWindowErrors(window, pageErrors);

const element = document.getElementById("root");
if (element) {
  createRoot(element).render(
    <StrictMode>
      <I18nProvider>
        {/* The last stop: the whole frame fails into its panel, and Reload
            or Back to Home starts it again at Home. */}
        <ScreenBoundary name="frame" home={() => undefined}>
          <Root />
        </ScreenBoundary>
      </I18nProvider>
    </StrictMode>,
  );
}
