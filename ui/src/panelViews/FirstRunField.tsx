// "Primera ejecución": the day, month, year, hour and minute of a task's first run, each a choice
// named in the interface language. Empty, it shows only the names of its parts. Digits typed on the
// day, the hour or the minute pick the number they name, with the choice's list open or closed.
import { forwardRef, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { currentLocale, translateText as t } from "../i18n";
import { ChoiceList } from "./ChoiceList";
import {
  dateOrder,
  dayChoices,
  firstRunValue,
  hourChoices,
  minuteChoices,
  monthChoices,
  TYPED_DIGITS_MS,
  typedNumber,
  withChoice,
  yearChoices,
  type Choice,
  type FirstRunPart,
  type FirstRunParts,
} from "./firstRunParts";

const PART_NAMES: Record<FirstRunPart, string> = { day: "Día", month: "Mes", year: "Año", hour: "Hora", minute: "Minuto" };
/**
 * The parts whose choices are numbers a person types: "09" picks 9, as in a time field. The page
 * reads their keys itself, so it also draws their open list (the toolkit's own takes the keys).
 */
const TYPED_PARTS: ReadonlySet<FirstRunPart> = new Set(["day", "hour", "minute"]);
/** The keys that open a choice's list, and close it again. */
const LIST_KEYS: ReadonlySet<string> = new Set([" ", "Enter"]);

type Props = { label: string; onChange: (value: string) => void };

export const FirstRunField = forwardRef<HTMLSelectElement, Props>(function FirstRunField({ label, onChange }, firstChoice) {
  const [parts, setParts] = useState<FirstRunParts>({});
  const locale = currentLocale();
  const choices: Record<FirstRunPart, Choice[]> = {
    day: dayChoices(parts),
    month: monthChoices(locale),
    year: yearChoices(new Date()),
    hour: hourChoices(locale),
    minute: minuteChoices(),
  };
  const choose = (part: FirstRunPart, text: string) => {
    const next = withChoice(parts, part, text === "" ? undefined : Number(text));
    setParts(next);
    onChange(firstRunValue(next));
  };
  // The digits typed on a number choice still open to the next one, and when the last came.
  const typing = useRef({ part: "", typed: "", at: -Infinity });
  const typeDigit = (part: FirstRunPart, event: KeyboardEvent<HTMLSelectElement>) => {
    if (!TYPED_PARTS.has(part) || !/^[0-9]$/.test(event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
    // The list's own type-ahead matches labels from their start: "09" finds nothing among "0"–"23".
    event.preventDefault();
    const open = typing.current.part === part && event.timeStamp - typing.current.at < TYPED_DIGITS_MS ? typing.current.typed : "";
    const { typed, value } = typedNumber(open, event.key, choices[part]);
    typing.current = { part, typed, at: event.timeStamp };
    if (value !== undefined) choose(part, String(value));
  };
  // The typed part whose list is open, and its choice.
  const [listed, setListed] = useState<{ part: FirstRunPart; anchor: HTMLSelectElement } | undefined>(undefined);
  const lists = useId();
  const toggleList = (part: FirstRunPart, anchor: HTMLSelectElement) => setListed((open) => (open?.part === part ? undefined : { part, anchor }));
  const closeList = (part: FirstRunPart) => setListed((open) => (open?.part === part ? undefined : open));
  const pressChoice = (part: FirstRunPart, event: MouseEvent<HTMLSelectElement>) => {
    if (!TYPED_PARTS.has(part) || event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.focus();
    toggleList(part, event.currentTarget);
  };
  const keyOnChoice = (part: FirstRunPart, event: KeyboardEvent<HTMLSelectElement>) => {
    const plain = !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    if (TYPED_PARTS.has(part) && plain && LIST_KEYS.has(event.key)) {
      event.preventDefault();
      toggleList(part, event.currentTarget);
    } else if (event.key === "Escape" && listed?.part === part) {
      event.preventDefault();
      event.stopPropagation();
      closeList(part);
    } else typeDigit(part, event);
  };
  const order = dateOrder(locale);
  const select = (part: FirstRunPart, index: number) => (
    <select
      key={part}
      ref={index === 0 ? firstChoice : undefined}
      aria-label={t(PART_NAMES[part])}
      aria-expanded={TYPED_PARTS.has(part) ? listed?.part === part : undefined}
      aria-controls={listed?.part === part ? `${lists}-${part}` : undefined}
      className={parts[part] === undefined ? "unset" : undefined}
      value={parts[part] ?? ""}
      onChange={(event) => choose(part, event.target.value)}
      onMouseDown={(event) => pressChoice(part, event)}
      onKeyDown={(event) => keyOnChoice(part, event)}
      onBlur={() => closeList(part)}
    >
      <option value="">{t(PART_NAMES[part])}</option>
      {choices[part].map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </select>
  );
  return (
    <fieldset className="schedule-first">
      <legend>{label}</legend>
      <span className="schedule-first-date">{order.map(select)}</span>
      <span className="schedule-first-time">
        {select("hour", 3)}
        <span aria-hidden="true">:</span>
        {select("minute", 4)}
      </span>
      {listed && (
        <ChoiceList
          id={`${lists}-${listed.part}`}
          label={t(PART_NAMES[listed.part])}
          anchor={listed.anchor}
          choices={choices[listed.part]}
          value={parts[listed.part]}
          onPick={(value) => {
            choose(listed.part, String(value));
            closeList(listed.part);
          }}
          onClose={() => closeList(listed.part)}
        />
      )}
    </fieldset>
  );
});
