import { shellInvoke } from './bridge';

// The page's side of the shell's SQL and path services.

/** Code of the per-user application data folder for the path service. */
export const APP_DATA_DIRECTORY = 14;

/** The page's handle on one database of the shell's SQL service. */
export interface SqlDatabase {
  name: string;
  execute(query: string, values?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number }>;
  select<Row = Record<string, unknown>>(query: string, values?: unknown[]): Promise<Row[]>;
}

export function resolveAppDataDir(): Promise<string> {
  return shellInvoke<string>('plugin:path|resolve_directory', { directory: APP_DATA_DIRECTORY });
}

export function joinPath(...paths: string[]): Promise<string> {
  return shellInvoke<string>('plugin:path|join', { paths });
}

/** JSON has no undefined: a missing value is bound as NULL. */
function bindable(values: unknown[]): unknown[] {
  return values.map((value) => (value === undefined ? null : value));
}

export async function loadSqlDatabase(name: string): Promise<SqlDatabase> {
  const db = await shellInvoke<string>('plugin:sql|load', { db: name });
  return {
    name: db,
    execute: (query, values = []) => shellInvoke('plugin:sql|execute', { db, query, values: bindable(values) }),
    select: (query, values = []) => shellInvoke('plugin:sql|select', { db, query, values: bindable(values) }),
  };
}
