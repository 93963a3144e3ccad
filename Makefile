# make          builds build/kestrom-server and its program folder
# make run      installs what is missing, builds, starts the server (ARGS='...' passes options)
# make test     installs what is missing, builds, runs the whole suite
# make bench    runs the benchmarks of bench/ against their reference tools
# make windows  cross-builds the Windows side into build/windows/, laid out like the unpack folder

JOBS   ?= $(shell nproc)
ERROS  ?= $(if $(CI),ON,OFF)
CMAKE   = cmake -Wno-dev -DKESTROM_ERROS=$(ERROS)
FUZZ_SEGUNDOS ?= 20
TESTES ?= ON
BENCH  ?= OFF

.PHONY: all run test dependencias dependencias-testes dependencias-bench dependencias-windows build windows formato asan tsan fuzz bench clean

all: build

dependencias:
	@ferramentas/dependencias.sh

dependencias-testes:
	@ferramentas/dependencias.sh --testes

dependencias-bench:
	@ferramentas/dependencias.sh --bench

dependencias-windows:
	@ferramentas/dependencias.sh --windows

# The speed-test engine and the panel's icons that every build copies, as
# package-lock.json pins them: installed when missing, a stat when there
# (`make run` and `make test` also bring them up to date).
MOTOR = node_modules/.package-lock.json
$(MOTOR):
	@command -v npm >/dev/null || { echo "make: falta o npm: rode antes ferramentas/dependencias.sh" >&2; exit 1; }
	npm ci --no-audit --no-fund

build: | $(MOTOR)
	@$(CMAKE) -S . -B build/obj -DKESTROM_TESTES=$(TESTES) -DKESTROM_BENCH=$(BENCH) \
	  -DKESTROM_SAIDA=$(CURDIR)/build >/dev/null
	@cmake --build build/obj -j $(JOBS)

# The object tree stays out of build/windows/, which holds only what ships.
windows: dependencias-windows | $(MOTOR)
	@$(CMAKE) -S . -B build/obj-windows -DCMAKE_TOOLCHAIN_FILE=ferramentas/mingw-w64.cmake \
	  -DKESTROM_TESTES=$(TESTES) -DKESTROM_SAIDA=$(CURDIR)/build/windows >/dev/null
	@cmake --build build/obj-windows -j $(JOBS)

run: dependencias
	@$(MAKE) --no-print-directory build TESTES=OFF
	./build/kestrom-server $(ARGS)

asan: | $(MOTOR)
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/asan -DKESTROM_SANITIZERS=address,undefined \
	  -DKESTROM_SAIDA=$(CURDIR)/build/asan/pacote >/dev/null
	@cmake --build build/asan -j $(JOBS)

tsan: | $(MOTOR)
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/tsan -DKESTROM_SANITIZERS=thread \
	  -DKESTROM_SAIDA=$(CURDIR)/build/tsan/pacote >/dev/null
	@cmake --build build/tsan -j $(JOBS)

fuzz: | $(MOTOR)
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -DKESTROM_TESTES=OFF -DKESTROM_FUZZ=ON \
	  -DKESTROM_SANITIZERS=address,undefined,fuzzer-no-link -DKESTROM_SAIDA=$(CURDIR)/build/fuzz/pacote >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

# The house format (.clang-format) over every C++ file in the repository.
formato:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

test: dependencias dependencias-testes formato build asan tsan fuzz windows
	cd build/obj && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd build/obj-windows && ctest --output-on-failure -j $(JOBS)
	ferramentas/roda_fuzz.sh build/fuzz/testes/fuzz testes/fuzz/corpus $(FUZZ_SEGUNDOS)

bench: dependencias-bench windows
	@$(MAKE) --no-print-directory build BENCH=ON
	bench/roda.sh

clean:
	rm -rf build
