# What the benchmark scripts share; each sources it first.
#
# isola_na_rede "$0" "$@"  re-runs the script in a network namespace of its own
#                          (loopback only): nothing it starts is seen outside,
#                          and the server's fixed ports collide with nothing.
# exige NOME FERRAMENTA... stops with a message when a tool is missing.
# inicia_temporarios       makes $tmp and stops every pid in ${pids[@]} on exit;
#                          a script may define ao_encerrar to run first.
# nginx_temporario PORTA WORKERS HTTP SERVIDOR
#                          starts nginx from $tmp/nginx (private prefix and
#                          configuration; HTTP and SERVIDOR are extra lines of
#                          its http and server blocks) and adds it to pids.
# subida_bps PORTA N ARQUIVO
#                          bytes per second of one POST /__up of the N bytes of
#                          ARQUIVO to 127.0.0.1:PORTA, timed as the engine times
#                          it: from the first byte sent to the first line of the
#                          answer. The client hands the file to the kernel with
#                          sendfile, as iperf3 -Z does, so that what is measured
#                          is the server's reading.
# mediana, razao           figures from numbers on standard input / two numbers.

isola_na_rede() {
  if [ -z "${KESTROM_BENCH_NS:-}" ]; then
    exec unshare --net env KESTROM_BENCH_NS=1 bash "$@"
  fi
  ip link set lo up
}

exige() {
  local nome="$1" ferramenta
  shift
  for ferramenta in "$@"; do
    command -v "$ferramenta" >/dev/null || { echo "bench $nome: falta $ferramenta (make bench instala)" >&2; exit 1; }
  done
}

inicia_temporarios() {
  tmp="$(mktemp -d)"
  pids=()
  trap _encerra EXIT
  trap 'exit 130' INT TERM
}

_encerra() {
  local pid
  if declare -F ao_encerrar >/dev/null; then ao_encerrar; fi
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}

nginx_temporario() {
  local porta="$1" workers="$2" http="$3" servidor="$4"
  mkdir -p "$tmp/nginx/www" "$tmp/nginx/tmp"
  chmod 755 "$tmp"  # nginx's workers run as another user when started by root
  cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/nginx/tmp;
  proxy_temp_path $tmp/nginx/tmp;
  fastcgi_temp_path $tmp/nginx/tmp;
  uwsgi_temp_path $tmp/nginx/tmp;
  scgi_temp_path $tmp/nginx/tmp;
  $http
  server {
    listen 127.0.0.1:$porta;
    root $tmp/nginx/www;
    $servidor
  }
}
CONF
  nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" -g 'daemon off;' &
  pids+=("$!")
}

subida_bps() {
  timeout 60 /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import socket, sys, time
porta, n, arquivo = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(arquivo, "rb") as corpo, socket.create_connection(("127.0.0.1", porta), timeout=30) as s:
    inicio = time.perf_counter()
    s.sendall(f"POST /__up HTTP/1.1\r\nHost: 127.0.0.1:{porta}\r\nContent-Length: {n}\r\n\r\n".encode())
    s.sendfile(corpo, 0, n)
    resposta = b""
    while b"\r\n" not in resposta:
        parte = s.recv(4096)
        if not parte:
            sys.exit("bench: a subida ficou sem resposta")
        resposta += parte
    tempo = time.perf_counter() - inicio
if not resposta.startswith(b"HTTP/1.1 200 "):
    sys.exit("bench: subida respondida com " + resposta.split(b"\r\n")[0].decode())
print(round(n / tempo))
EOF
}

mediana() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
razao() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
