import type { Tree } from "../format";
import type { LanguageCode } from "../languages";
import { en } from "./en";
import { es } from "./es";
import { ptBR } from "./pt-BR";
import { ru } from "./ru";
import { zhCN } from "./zh-CN";

export const TABLES: Record<LanguageCode, Tree> = { en, es, "pt-BR": ptBR, ru, "zh-CN": zhCN };
