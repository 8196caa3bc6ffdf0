import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";
import "./styles/app.css";
import { Root } from "./app/Root";
import { I18nProvider } from "./i18n/I18n";

const element = document.getElementById("root");
if (element) {
  createRoot(element).render(
    <StrictMode>
      <I18nProvider>
        <Root />
      </I18nProvider>
    </StrictMode>,
  );
}
