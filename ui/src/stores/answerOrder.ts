/**
 * Answers to overlapping reads, kept in the order the reads were asked: a busy back-end answers
 * them in any order, and an older answer must never overwrite what a newer one (or a change's own
 * answer) left.
 */
export interface AnswerOrder {
  /** A ticket for a read asked now. */
  ask(): number;
  /** Whether the answer to `ticket` may be stored: no later-asked answer is stored yet. It then is. */
  keep(ticket: number): boolean;
  /** A change's own answer was stored: every read asked before it counts as answered. */
  supersede(): void;
}

export function answerOrder(): AnswerOrder {
  let asked = 0;
  let kept = 0;
  return {
    ask: () => ++asked,
    keep: (ticket) => {
      if (ticket <= kept) return false;
      kept = ticket;
      return true;
    },
    supersede: () => {
      kept = asked;
    },
  };
}
