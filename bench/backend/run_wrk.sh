#!/usr/bin/env bash
# HTTP load of the backend with wrk: authenticated record reads and writes,
# 64 keep-alive connections, on SQLite and (when EB_TEST_PG_URL is set, or a
# URL is given as the first argument) on PostgreSQL. Prints requests per
# second and the 99th-percentile latency of each run.
#
#   bench/backend/run_wrk.sh [postgres-url]      (EB_BUILD_DIR: build folder, default build/)
#   EB_WRK_SECONDS=10 EB_WRK_THREADS=4 EB_WRK_CONNECTIONS=64
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${EB_BUILD_DIR:-$root/build}
server="$build/server/eightball-server"
pg_url=${1:-${EB_TEST_PG_URL:-}}
seconds=${EB_WRK_SECONDS:-10}
threads=${EB_WRK_THREADS:-4}
conns=${EB_WRK_CONNECTIONS:-64}
players=64
[ -x "$server" ] || { echo "build eightball-server first ($server)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/deps installs it)"; exit 1; }

work=$(mktemp -d /tmp/eb-wrk.XXXXXX)
server_pid=""
schema=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  if [ -n "$schema" ] && [ -n "$pg_url" ]; then psql -q "$pg_url" -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/read.lua" <<'LUA'
local tickets = dofile(os.getenv("EB_WRK_TICKETS"))
local n = 0
request = function()
  n = n + 1
  local t = tickets[(n % #tickets) + 1]
  return wrk.format("GET", "/v1/players/me/data?keys=Coins,PlayerName", {["Authorization"] = "Bearer " .. t})
end
LUA
cat > "$work/write.lua" <<'LUA'
local tickets = dofile(os.getenv("EB_WRK_TICKETS"))
local n = 0
request = function()
  n = n + 1
  local t = tickets[(n % #tickets) + 1]
  return wrk.format("POST", "/v1/players/me/data", {["Authorization"] = "Bearer " .. t, ["Content-Type"] = "application/json"},
                    '{"data":{"Coins":"' .. n .. '"},"permission":"public"}')
end
LUA

run_kind() {
  local kind=$1
  local data="$work/data-$kind"
  mkdir -p "$data"
  local env=(EIGHTBALL_BACKEND_AUTH_PER_ADDRESS_PER_MINUTE=100000)
  if [ "$kind" = postgres ]; then
    schema="wrk_$$_$RANDOM"
    env+=(EIGHTBALL_STORAGE_POSTGRES_URL="$pg_url" EIGHTBALL_STORAGE_POSTGRES_SCHEMA="$schema" EIGHTBALL_STORAGE_CONNECTIONS=16)
  fi
  env "${env[@]}" "$server" --listen 127.0.0.1:0 --data "$data" > "$work/server-$kind.log" 2>&1 &
  server_pid=$!
  local port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server-$kind.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "server did not start:"; cat "$work/server-$kind.log"; exit 1; }
  local base="http://127.0.0.1:$port"
  {
    echo "return {"
    for i in $(seq 1 $players); do
      t=$(curl -s -X POST -d "{\"custom_id\":\"wrk-$kind-$i\",\"create\":true}" "$base/v1/auth/custom" |
          sed -n 's/.*"session_ticket":"\([^"]*\)".*/\1/p')
      curl -s -o /dev/null -H "Authorization: Bearer $t" -d '{"data":{"Coins":"100","PlayerName":"Bench"},"permission":"public"}' "$base/v1/players/me/data"
      echo "\"$t\","
    done
    echo "}"
  } > "$work/tickets-$kind.lua"
  for what in read write; do
    local out
    out=$(EB_WRK_TICKETS="$work/tickets-$kind.lua" wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency -s "$work/$what.lua" "$base")
    local rps p99 errors
    rps=$(echo "$out" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
    p99=$(echo "$out" | sed -n 's/^ *99% *\([0-9.]*[a-z]*\).*/\1/p')
    errors=$(echo "$out" | sed -n 's/^ *Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p')
    printf '%-9s %-6s %10s req/s   p99 %-8s errors %s\n' "$kind" "$what" "$rps" "$p99" "${errors:-0}"
  done
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
}

echo "backend record load: $conns connections, $threads wrk threads, ${seconds}s per run, $(nproc) cores"
run_kind sqlite
if [ -n "$pg_url" ]; then run_kind postgres; else echo "postgres: skipped (no EB_TEST_PG_URL)"; fi
