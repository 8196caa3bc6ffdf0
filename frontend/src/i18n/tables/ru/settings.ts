// Russian (draft translation): the settings group of the string tree.
import type { Tree } from "../../format";

export const settings: Tree = {
  title: "Настройки",
  backToWallet: "Назад к кошельку",
  display: {
    title: "Отображение",
    advanced: "Расширенный режим: все подробности и инструменты",
    textSize: "Размер текста",
    highContrast: "Высокая контрастность",
    theme: "Цвета",
    themeSystem: "Как в системе",
    themeLight: "Светлые",
    themeDark: "Тёмные",
  },
};
