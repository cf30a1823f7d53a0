// Lists of records that carry an id (a conversation's or a channel's
// messages), merged by it: a list, then the records it does not hold yet. A
// list here is never changed in place: a merge makes a new one.

interface WithId {
  readonly id: number;
}

const idSets = new WeakMap<readonly WithId[], ReadonlySet<number>>();

/** The ids of a list (made once per list). */
export function listedIds(list: readonly WithId[]): ReadonlySet<number> {
  let ids = idSets.get(list);
  if (ids === undefined) {
    ids = new Set(list.map((record) => record.id));
    idSets.set(list, ids);
  }
  return ids;
}

/** The records that `list` does not hold yet, each id once, in their order. */
export function unlisted<T extends WithId>(list: readonly WithId[], records: readonly T[]): T[] {
  const seen = new Set(listedIds(list));
  return records.filter((record) => !seen.has(record.id) && (seen.add(record.id), true));
}

/**
 * `list`, then the records it does not hold yet (each id once, in their
 * order): a record already listed keeps the list's version. `list` itself
 * when every record is listed.
 */
export function withUnlisted<T extends WithId>(list: T[], records: readonly T[]): T[] {
  const added = unlisted(list, records);
  return added.length === 0 ? list : [...list, ...added];
}
