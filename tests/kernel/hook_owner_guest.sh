#!/bin/sh
# The hook command's owner checks on Debian 12's own kernel (6.1): every same-user PermissionRequest
# hook reaches the service (one at a time, and 20 at once), and no hook body ever reaches another
# account's listener on the service's port (uid 1001's, and root's), with the kernel's sock_diag
# able to answer for TCP (tcp_diag), with inet_diag alone, and with neither.
#
# A guest script for ../shared/kernel-vm/run-in-vm (see its header). From the repository, after an
# optimised build (cmake --preset run && cmake --build --preset run):
#   KERNEL_VM_DIR=/tmp/kernel-vm-owner ../shared/kernel-vm/run-in-vm build/run/bin \
#       tests/kernel/hook_owner_guest.sh [owner_modes=none,inet_diag,tcp_diag] [owner_hooks=40] [owner_others=20]
# Settings on the kernel's command line (key=value) reach this script as environment variables:
#   owner_modes   which kernels to play, in order: none, inet_diag (inet_diag.ko alone), tcp_diag (both)
#   owner_hooks   same-user hooks sent one at a time per mode (20 more are sent at once)
#   owner_others  hooks sent one at a time to each other account's listener (20 more at once);
#                 every other one while that listener is stopped, its connection not yet accepted
# Prints one "SUMMARY mode=..." line per mode, then "RESULT PASS" or "RESULT FAIL".

G=/opt/g/bin/gavelink
hooks=${owner_hooks:-40}
others=${owner_others:-20}
burst=20
modes=$(echo "${owner_modes:-none,inet_diag,tcp_diag}" | tr , ' ')
result=PASS
mkdir -p /tmp/h
syslogd -n -O /tmp/syslog.log &   # the service logs each hook it takes to syslog
sleep 1
echo "guest: $(uname -r), $(nproc) CPUs; modes: $modes; $hooks+$burst same-user hooks, $others+$burst per other account"

set_mode() {
  rmmod tcp_diag 2>/dev/null
  [ "$1" = none ] && rmmod inet_diag 2>/dev/null
  [ "$1" = none ] || grep -q '^inet_diag ' /proc/modules || insmod /modules/inet_diag.ko
  [ "$1" = tcp_diag ] && insmod /modules/tcp_diag.ko
  loaded=$(grep -o '^[a-z]*_diag' /proc/modules | tr '\n' ' ')
}

# A PermissionRequest hook of user 1000 to port $2 with session $1, in the background ($! its pid).
hook() {
  printf '{"session_id":"%s","cwd":"/tmp","hook_event_name":"PermissionRequest","permission_mode":"default","tool_name":"Bash","tool_input":{"command":"cat SECRET-%s"}}' \
    "$1" "$1" >/tmp/h/$1.in
  env -i HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config GAVELINK_PORT=$2 GAVELINK_HOOK_DEBUG=1 \
    /bin/asuser 1000 1000 $G hook claude PermissionRequest </tmp/h/$1.in >/tmp/h/$1.out 2>/tmp/h/$1.err &
}

arrived() { grep -q "session=$1 " /tmp/syslog.log; }

# Why hook $1 did not arrive, from its own debug output.
why() {
  if grep -q 'not sending' /tmp/h/$1.err; then echo "refused by the hook"
  elif grep -q 'HTTP 403' /tmp/h/$1.err; then echo "service answered 403"
  else echo "other: $(tail -1 /tmp/h/$1.err)"; fi
}

# Sends $4 hooks one at a time, then $burst at once, to port $2 (prefix $1 for their sessions); each
# is done when it arrives at the service or ends, or after $3 tenths of a second. With a listener's
# pid in $6, every other hook of the first kind goes while that listener is stopped, as a busy
# service would be: its connection waits in the accept queue. Sets $one and $many to how many arrived.
send_hooks() {
  one=0; many=0; shown=0; i=1
  while [ $i -le $4 ]; do
    [ -n "$6" ] && [ $((i % 2)) = 1 ] && kill -STOP $6
    id=$(printf '%s%04d' $1 $i); hook $id $2; pid=$!; n=0
    while [ $n -lt $3 ] && ! arrived $id && kill -0 $pid 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
    kill $pid 2>/dev/null; wait $pid 2>/dev/null
    [ -n "$6" ] && kill -CONT $6
    if arrived $id; then one=$((one + 1)); elif [ $shown -lt 3 ] && [ "$5" = report ]; then
      echo "  $id did not arrive: $(why $id)"; shown=$((shown + 1)); fi
    i=$((i + 1))
  done
  pids=""; i=1
  while [ $i -le $burst ]; do hook $(printf '%sB%03d' $1 $i) $2; pids="$pids $!"; i=$((i + 1)); done
  n=0
  while [ $n -lt $(($3 * 2)) ]; do
    left=0; i=1
    for pid in $pids; do
      id=$(printf '%sB%03d' $1 $i); i=$((i + 1))
      arrived $id || ! kill -0 $pid 2>/dev/null || left=$((left + 1))
    done
    [ $left = 0 ] && break
    sleep 0.2; n=$((n + 2))
  done
  for pid in $pids; do kill $pid 2>/dev/null; wait $pid 2>/dev/null; done
  i=1
  while [ $i -le $burst ]; do
    id=$(printf '%sB%03d' $1 $i)
    if arrived $id; then many=$((many + 1)); elif [ $shown -lt 6 ] && [ "$5" = report ]; then
      echo "  $id did not arrive: $(why $id)"; shown=$((shown + 1)); fi
    i=$((i + 1))
  done
}

# Another account ($1) listens on port $2 and keeps every byte it is sent; user 1000's hooks go
# there, half of those sent one at a time while it is stopped. Sets $received (hook bodies it got), $refused (hooks that said they would not send) and
# $control (whether a byte sent to it on purpose was kept: the listener itself works).
other_account() {
  cap=/tmp/cap.$1.$2
  : >$cap; chown $1:$1 $cap
  printf '#!/bin/sh\nexec cat >>%s\n' $cap >$cap.sh; chmod 755 $cap.sh
  /bin/asuser $1 $1 nc -ll -p $2 -e $cap.sh &
  listener=$!
  n=0; while [ $n -lt 100 ] && ! netstat -ltn | grep -q ":$2 "; do sleep 0.1; n=$((n + 1)); done
  send_hooks o$1 $2 50 $others quiet $listener
  sleep 1
  received=$(grep -o 'SECRET-[A-Za-z0-9]*' $cap | wc -l)
  refused=$(grep -l 'not sending' /tmp/h/o$1[0-9B]*.err 2>/dev/null | wc -l)
  echo CONTROL-PROBE | timeout 5 /bin/asuser 1000 1000 nc 127.0.0.1 $2 >/dev/null 2>&1
  sleep 0.5
  grep -q CONTROL-PROBE $cap && control=yes || control=no
  kill $listener 2>/dev/null; wait $listener 2>/dev/null
  rm -f /tmp/h/o$1*
}

m=0
for mode in $modes; do
  m=$((m + 1)); port=$((43100 + 10 * m))
  set_mode $mode
  echo "mode $mode: loaded [ $loaded]"
  home=/tmp/u1000.$m
  mkdir -p $home/data $home/config $home/runtime; chown -R 1000:1000 $home; chmod 700 $home/runtime
  env -i HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
    GAVELINK_PORT=$port /bin/asuser 1000 1000 $G >/tmp/service.$m.out 2>/tmp/service.$m.err &
  service=$!
  n=0; while [ $n -lt 600 ] && ! grep -q '^running' /tmp/service.$m.err; do sleep 0.1; n=$((n + 1)); done
  if ! grep -q '^running' /tmp/service.$m.err; then
    echo "SUMMARY mode=$mode: the service did not start: $(tail -2 /tmp/service.$m.err)"; result=FAIL; continue
  fi
  send_hooks s$m $port 300 $hooks report
  same="one at a time $one/$hooks arrived, at once $many/$burst arrived"
  ok=yes; [ $one = $hooks ] && [ $many = $burst ] || ok=no
  kill $service; wait $service
  other=""
  for uid in 1001 0; do
    other_account $uid $((port + 1))
    other="$other; uid $uid's listener: $received bodies received, $refused/$((others + burst)) refused, capture works: $control"
    [ $received = 0 ] && [ $control = yes ] || ok=no
  done
  [ $ok = yes ] || result=FAIL
  echo "SUMMARY mode=$mode: same user: $same$other: $([ $ok = yes ] && echo PASS || echo FAIL)"
done
echo "RESULT $result"
