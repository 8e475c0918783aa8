#!/usr/bin/env bash
# The realtime service under loadgen on loopback: a real server pinned to its
# own cores with as many worker threads, loadgen on other cores. Prints
# loadgen's figures (events delivered per second, latency percentiles, CPU per
# event, memory per idle connection), and what the kernel holds per socket
# besides: its TCP buffers (/proc/net/sockstat) and the socket's own objects
# (TCP socket, inode, file, dentry, epoll entry from /proc/slabinfo), both
# ends of each connection being on this machine.
# The targets: 150,000 events a second with a p99 under 5 ms on one core,
# near-linear to 4 cores, and under 4 KB of server memory per idle connection.
#
#   bench/server/run_realtime_load.sh            (EB_BUILD_DIR: build folder, default build/)
#   EB_RT_SERVER_CPUS=0      the server's cores (its --threads is their count)
#   EB_RT_CLIENT_CPUS=4-11   loadgen's cores
#   EB_RT_ROOMS=1000 EB_RT_RATE=1 EB_RT_SECONDS=10 EB_RT_LOADGEN_THREADS=4
#   EB_RT_PRIORITY=10        run both at this SCHED_FIFO priority (needs the right to)
#   EB_RT_RPS=1              hand loopback's receive processing to other cores
#                            (receive packet steering; root; put back at exit),
#                            EB_RT_RPS_CPUS=4-11 those cores (default loadgen's).
#                            Without it the kernel delivers each write to the
#                            reader's socket inside the writer's system call:
#                            the server's core pays for every client's receive
#                            processing and wake-up.
#   EB_RT_SERVER_BIN=path    another server binary (to compare builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${EB_BUILD_DIR:-$root/build}
server=${EB_RT_SERVER_BIN:-$build/server/eightball-server}
loadgen="$build/tools/loadgen/loadgen"
server_cpus=${EB_RT_SERVER_CPUS:-0}
client_cpus=${EB_RT_CLIENT_CPUS:-4-11}
rooms=${EB_RT_ROOMS:-1000}
rate=${EB_RT_RATE:-1}
seconds=${EB_RT_SECONDS:-10}
lg_threads=${EB_RT_LOADGEN_THREADS:-4}
priority=${EB_RT_PRIORITY:-}
steer=${EB_RT_RPS:-0}
rps_cpus=${EB_RT_RPS_CPUS:-$client_cpus}
[ -x "$server" ] && [ -x "$loadgen" ] || { echo "build eightball-server and loadgen first"; exit 1; }

# The server's worker threads: one per core it is given.
threads=0
IFS=, read -ra parts <<< "$server_cpus"
for p in "${parts[@]}"; do
  if [[ $p == *-* ]]; then threads=$((threads + ${p#*-} - ${p%-*} + 1)); else threads=$((threads + 1)); fi
done

# Receive packet steering on loopback: the receive processing of every
# packet (TCP, and the wake-up of the reading thread) is handed to one of the
# RPS cores (loadgen's by default) instead of running inside the writer's
# system call, as a network card would leave a client's receive work to the
# client's machine. The setting is the machine's: the old one is put back at exit.
rps_file=/sys/class/net/lo/queues/rx-0/rps_cpus
rps_old=""
steer_on() {
  local mask=0 p c parts
  IFS=, read -ra parts <<< "$rps_cpus"
  for p in "${parts[@]}"; do
    if [[ $p == *-* ]]; then for ((c = ${p%-*}; c <= ${p#*-}; c++)); do mask=$((mask | (1 << c))); done
    else mask=$((mask | (1 << p))); fi
  done
  rps_old=$(cat $rps_file)
  printf '%x' "$mask" > $rps_file
}
steer_off() { [ -z "$rps_old" ] || echo "$rps_old" > $rps_file; }

work=$(mktemp -d /tmp/eb-rtload.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  steer_off
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # the machine's steering is put back on these too
if [ "$steer" = 1 ]; then
  [ -w $rps_file ] || { echo "EB_RT_RPS=1 needs root (it writes $rps_file)"; exit 1; }
  steer_on
fi
prio=()
[ -n "$priority" ] && prio=(chrt -f "$priority")

ulimit -n 65536 2>/dev/null || true
cmd=(env EIGHTBALL_BACKEND_AUTH_PER_ADDRESS_PER_MINUTE=100000 EIGHTBALL_SERVER_MAX_CONNECTIONS_PER_ADDRESS=100000
     EIGHTBALL_REALTIME_MAX_MESSAGES_PER_SECOND=100000 EIGHTBALL_REALTIME_BURST_MESSAGES=100000
     "${prio[@]}" taskset -c "$server_cpus" "$server" --listen 127.0.0.1:0 --data "$work/data" --threads "$threads")
"${cmd[@]}" > "$work/server.log" 2>&1 &
server_pid=$!
port="" mport=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  mport=$(sed -n 's/^metrics on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "server did not start:"; cat "$work/server.log"; exit 1; }

sockstat() { sed -n 's/^TCP: .*mem \([0-9]*\).*/\1/p' /proc/net/sockstat; }
# Bytes in the slabs of sockets' kernel objects (readable by root only).
slabs() {
  awk '$1 ~ /^(TCP|sock_inode_cache|filp|dentry|eventpoll_epi)$/ { b += $2 * $4 } END { print b + 0 }' /proc/slabinfo 2>/dev/null || echo 0
}
echo "server: cores $server_cpus, --threads $threads; loadgen: cores $client_cpus, $rooms rooms, rate $rate, $seconds s;" \
     "receive steering $([ "$steer" = 1 ] && echo "to cores $rps_cpus" || echo off)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
tcp0=$(sockstat) slab0=$(slabs)
( for _ in $(seq 1 1200); do
    if grep -q "idle connections" "$work/loadgen.out" 2>/dev/null; then
      conns=$(sed -n 's/.*with \([0-9]*\) idle connections.*/\1/p' "$work/loadgen.out")
      echo "kernel, per connection end: TCP buffers $(( ($(sockstat) - tcp0) * 4096 / (2 * conns) )) B," \
           "socket objects $(( ($(slabs) - slab0) / (2 * conns) )) B (the other work of the machine included)"
      break
    fi
    sleep 0.25; done ) &
watcher=$!
"${prio[@]}" taskset -c "$client_cpus" stdbuf -oL "$loadgen" --url "ws://127.0.0.1:$port/realtime" ${mport:+--metrics-port "$mport"} \
  --rooms "$rooms" --rate "$rate" --seconds "$seconds" --threads "$lg_threads" | tee "$work/loadgen.out"
wait "$watcher" 2>/dev/null || true
