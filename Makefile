# ZORPA: the two commands to remember are `make run` and `make test` (see README.md).
# Both install what is missing first (scripts/setup.sh), so a fresh Debian 12 machine needs nothing else.

JOBS := $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
APP := $(BUILD)/app/zorpa
# Ninja when it is there (scripts/setup.sh installs it); a build folder keeps the generator it was made with.
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)

.PHONY: run test setup build build-asan install deb bench clean fuzz

# Seconds each fuzz target runs inside `make test` (the saved inputs are replayed first).
FUZZ_SECONDS := 20

run: build
	@bash scripts/first_run.sh $(BUILD)/tools/zorpa-db/zorpa-db || true
	@if [ -x "$(APP)" ]; then \
	  if [ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	    echo "Pas d'écran graphique ici (DISPLAY vide) : essayer « xvfb-run make run »."; \
	  fi; \
	  exec "$(APP)"; \
	else \
	  echo "La fenêtre n'est pas encore construite ($(APP) absent) : elle ouvrirait produits.mdb du dossier Bureau ($$(xdg-user-dir DESKTOP 2>/dev/null || echo $$HOME/Desktop))."; \
	fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	bash fuzz/run_fuzzers.sh $(FUZZ_SECONDS)
	$(MAKE) --no-print-directory build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

setup:
	@bash scripts/setup.sh

build: setup
	@$(call configure,$(BUILD))
	cmake --build $(BUILD) -j$(JOBS)

# The engine, the data control, the tool and their tests alone, under AddressSanitizer and UBSan.
build-asan: setup
	@$(call configure,$(ASAN_BUILD),-DZORPA_ENGINE_ONLY=ON -DZORPA_SANITIZE=ON)
	cmake --build $(ASAN_BUILD) -j$(JOBS)

install: build
	cmake --install $(BUILD)

# The Debian package, built from a copy of the tree: $(BUILD)/deb/zorpa_<version>_<arch>.deb
deb: setup
	bash scripts/build-deb.sh $(BUILD)/deb $(JOBS)

# Benchmarks print figures; they never fail the build.
bench: build
	@found=0; for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then found=1; echo "== $$b"; "$$b" || true; fi; \
	done; [ $$found = 1 ] || echo "Aucun programme de mesure dans $(BUILD)/bench."

# The fuzz targets alone, for longer: make fuzz FUZZ_SECONDS=600
fuzz: setup
	bash fuzz/run_fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

# configure(folder, options): the generator is chosen only when the folder is new.
define configure
if [ -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) $(2) >/dev/null; \
else cmake -S . -B $(1) -G "$(GENERATOR)" $(2); fi
endef
