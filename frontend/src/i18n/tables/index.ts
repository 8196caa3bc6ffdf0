import type { Tree } from "../format";
import type { LanguageCode } from "../languages";
import { en } from "./en/index";
import { es } from "./es/index";
import { ptBR } from "./pt-BR/index";
import { ru } from "./ru/index";
import { zhCN } from "./zh-CN/index";

export const TABLES: Record<LanguageCode, Tree> = { en, es, "pt-BR": ptBR, ru, "zh-CN": zhCN };
