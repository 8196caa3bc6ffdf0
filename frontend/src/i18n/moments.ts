// The options of a numbered placeholder that say a span or a moment
// (format.ts): a span as its rounded length, a moment on the user's clock,
// the length left until it. The shell says them the same way
// (components/shell/desktop/phrase_words.h); the desktop's shared rows hold
// both to the same words.
import type { LanguageCode } from "./languages";

// The clock the user reads moments on: now in Unix seconds, the local
// offset east of UTC in minutes.
export interface UserClock {
  now: number;
  offsetMinutes: number;
}

const NO_BREAK = "\u00a0";

// A whole count in the language's grouping: "1,234", "12.345" (Spanish
// groups only from five digits on), "1.234", "1 234", "1,234".
function countText(n: number, code: LanguageCode): string {
  const digits = String(n);
  const mark = code === "es" || code === "pt-BR" ? "." : code === "ru" ? NO_BREAK : ",";
  if (digits.length < 4 || (code === "es" && digits.length < 5)) return digits;
  return digits.replace(/\B(?=(\d{3})+$)/g, mark);
}

// A length rounded as what is left is rounded: minutes (at least one, a
// started minute counted) up to 119, then hours up to 47, then days, halves up.
function rounded(seconds: number): { count: number; unit: 0 | 1 | 2 } {
  const s = Math.max(0, Math.floor(seconds));
  const m = Math.floor(s / 60) + (s % 60 !== 0 ? 1 : 0);
  if (m < 120) return { count: Math.max(1, m), unit: 0 };
  if (m < 2880) return { count: Math.floor((m + 30) / 60), unit: 1 };
  return { count: Math.floor(m / 1440) + Math.floor(((m % 1440) + 720) / 1440), unit: 2 };
}

// Each unit's forms: one, other; Russian one, few, many; Chinese its one form.
const UNITS: Record<LanguageCode, string[][]> = {
  en: [["minute", "minutes"], ["hour", "hours"], ["day", "days"]],
  es: [["minuto", "minutos"], ["hora", "horas"], ["día", "días"]],
  "pt-BR": [["minuto", "minutos"], ["hora", "horas"], ["dia", "dias"]],
  ru: [["минуту", "минуты", "минут"], ["час", "часа", "часов"], ["день", "дня", "дней"]],
  "zh-CN": [["分钟"], ["小时"], ["天"]],
};
const RU_GENITIVE = [["минуты", "минут", "минут"], ["часа", "часов", "часов"], ["дня", "дней", "дней"]];

// The noun form for `n`: by the count's category, Portuguese taking "one"
// for 0 as well, Russian one (1, 21, not 11), few (2-4, 22-24, not 12-14), many.
function form(forms: string[], n: number, code: LanguageCode): string {
  if (code === "zh-CN") return forms[0] ?? "";
  if (code === "ru") {
    const ten = n % 10;
    const hundred = n % 100;
    if (ten === 1 && hundred !== 11) return forms[0] ?? "";
    if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return forms[1] ?? "";
    return forms[2] ?? "";
  }
  const one = code === "pt-BR" ? n <= 1 : n === 1;
  return (one ? forms[0] : forms[1]) ?? "";
}

// "3 hours"; Russian in the accusative, or the genitive after "около".
export function lengthWords(seconds: number, code: LanguageCode, genitive = false): string {
  const { count, unit } = rounded(seconds);
  const forms = (code === "ru" && genitive ? RU_GENITIVE : UNITS[code])[unit] ?? [];
  const noun = form(forms, count, code);
  return `${countText(count, code)} ${noun}`;
}

const DAYS: Record<LanguageCode, string[]> = {
  en: ["today", "tomorrow", "on Monday", "on Tuesday", "on Wednesday", "on Thursday", "on Friday", "on Saturday", "on Sunday"],
  es: ["de hoy", "de mañana", "del lunes", "del martes", "del miércoles", "del jueves", "del viernes", "del sábado", "del domingo"],
  "pt-BR": [
    "de hoje",
    "de amanhã",
    "de segunda-feira",
    "de terça-feira",
    "de quarta-feira",
    "de quinta-feira",
    "de sexta-feira",
    "de sábado",
    "de domingo",
  ],
  ru: ["сегодня", "завтра", "в понедельник", "во вторник", "в среду", "в четверг", "в пятницу", "в субботу", "в воскресенье"],
  "zh-CN": ["今天", "明天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"],
};
const MONTHS: Record<Exclude<LanguageCode, "zh-CN">, string[]> = {
  en: ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"],
  es: ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"],
  "pt-BR": ["janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"],
  ru: ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября", "ноября", "декабря"],
};

const pad = (n: number) => String(n).padStart(2, "0");

// A moment on the user's clock with its day: "5:30 pm today", "17:30 de
// mañana", "17:30 в среду" (the day named within a week, its date after
// that); `about` rounds it to ten minutes first.
export function momentWords(moment: number, clock: UserClock, code: LanguageCode, about = false): string {
  const offset = clock.offsetMinutes * 60;
  let local = moment + offset;
  if (about) local = Math.floor((local + 300) / 600) * 600;
  const day = Math.floor(local / 86400);
  const ofDay = local - day * 86400;
  const hour = Math.floor(ofDay / 3600);
  const minute = Math.floor(ofDay / 60) % 60;
  const clockText =
    code === "en" ? `${hour % 12 === 0 ? 12 : hour % 12}:${pad(minute)} ${hour < 12 ? "am" : "pm"}` : `${hour}:${pad(minute)}`;
  const today = Math.floor((clock.now + offset) / 86400);
  let dayText: string;
  if (day >= today && day < today + 7) {
    // Day 0, 1 January 1970, was a Thursday.
    const word = day === today ? 0 : day === today + 1 ? 1 : 2 + ((((day + 3) % 7) + 7) % 7);
    dayText = DAYS[code][word] ?? "";
  } else {
    const date = new Date(day * 86400 * 1000);
    const y = date.getUTCFullYear();
    const m = date.getUTCMonth() + 1;
    const d = date.getUTCDate();
    if (code === "zh-CN") dayText = `${y}年${m}月${d}日`;
    else {
      const month = MONTHS[code][m - 1] ?? "";
      dayText =
        code === "en"
          ? `on ${d} ${month} ${y}`
          : code === "es"
            ? `del ${d} de ${month} de ${y}`
            : code === "pt-BR"
              ? `de ${d} de ${month} de ${y}`
              : `${d} ${month} ${y} г.`;
    }
  }
  return code === "zh-CN" ? `${dayText} ${clockText}` : `${clockText} ${dayText}`;
}

// The options a span or a moment takes, each with its words.
export function optionWords(
  v: { span: number } | { time: number },
  code: LanguageCode,
  clock: UserClock,
): Record<string, string> {
  if ("span" in v) return { length: lengthWords(v.span, code), gen: lengthWords(v.span, code, true) };
  const left = Math.max(0, v.time - clock.now);
  return {
    at: momentWords(v.time, clock, code),
    about: momentWords(v.time, clock, code, true),
    left: lengthWords(left, code),
    "left-gen": lengthWords(left, code, true),
  };
}
