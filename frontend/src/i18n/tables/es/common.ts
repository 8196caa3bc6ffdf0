// Spanish (draft translation): the common group of the string tree.
import type { Tree } from "../../format";

export const common: Tree = {
  language: "Idioma",
  draftTranslation: "Traducción provisional, aún no revisada por un hablante nativo. Si algo se lee mal o no está claro, cambia a inglés antes de enviar dinero o cambiar un ajuste de seguridad.",
  somethingWentWrong: "Algo salió mal.",
  starting: "Iniciando…",
  back: "Atrás",
  connectionTitle: "Cómo se conecta esta aplicación",
  connectionIntro: "Puedes cambiarlo más tarde en Ajustes. Si no estás seguro, mantén el nodo completo: es la opción más segura.",
  testNetworkBadge: "Red de prueba: estas monedas no tienen valor",
  setupStep: "Paso {1} de {2}",
  setupProgress: "Progreso de la configuración",
  priceNote: "Los valores en dólares aparecen cuando SLVB tenga un precio de mercado.",
  approveHint: "Tu ordenador vuelve a preguntar, en una ventana propia, mostrando el importe y la dirección. No se envía nada hasta que lo apruebes allí.",
  approveMoveHint: "Tu ordenador vuelve a preguntar, en una ventana propia, mostrando el importe. No ocurre nada hasta que lo apruebes allí.",
  passwordTooShort: "Usa al menos 8 caracteres.",
  passwordsDiffer: "Las dos contraseñas no coinciden.",
  qrOfAddress: "Código QR de tu dirección",
  loading: "Cargando…",
  stillLoading: "Sigue cargando. La cartera está ocupada, a menudo sincronizando una moneda. Esta parte aparece en cuanto responda.",
  couldNotLoad: "Esta parte no pudo cargarse: {error}",
  retry: "Reintentar",
  screenFailed: "Algo salió mal en esta pantalla",
  screenFailedHint: "El resto de la aplicación sigue funcionando. Recargar vuelve a intentar esta pantalla.",
  reload: "Recargar",
  backToHome: "Volver a Inicio",
};
