/* peer_probe.c - runs a ROM on a peer core for a number of frames and prints
 * its work RAM, so that the start-up probes (tools/startup_probe.h) can be
 * compared with this emulator byte for byte.
 *
 * A black-box driver of our own, in the manner of the peer benchmark
 * harnesses: it links Debian's libmgba or dlopens a libretro core (Debian's
 * libretro-gambatte) and only loads a ROM, runs frames and reads memory
 * through the cores' public interfaces. No boot ROM is given to either core.
 *
 *   peer_probe mgba MODEL ROM FRAMES        MODEL: dmg mgb sgb sgb2 cgb agb
 *   peer_probe retro CORE.so MODEL ROM FRAMES   MODEL: gb gbc gba
 *
 * Output: "C000: xx xx ..." lines, 16 bytes each, for C000-DFFF.
 *
 * Build: cc -O2 -o peer_probe peer_probe.c -lmgba -ldl
 *        (-I/usr/include/libretro-common; see tools/peer_probe.sh)
 */
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/gb/interface.h>
#include <mgba/internal/gb/gb.h>
#include <mgba-util/vfs.h>

#include <libretro.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

/* Shared by both back ends: each fills it with C000-DFFF and then calls print_wram, so their dumps
   have the same layout and can be compared line by line. */
static unsigned char wram[0x2000];

/* Writes 0x2000 / 16 = 512 rows; at a = 0x1000 the row label is D000. The inner loop reads whole
   rows, so the size of wram must stay a multiple of 16. */
static void print_wram(void) {
	for (unsigned a = 0; a < sizeof wram; a += 16) {
		printf("%04X:", 0xC000 + a);
		for (unsigned i = 0; i < 16; i++) printf(" %02x", wram[a + i]);
		printf("\n");
	}
}

/* ---- mGBA ---- */
static void quiet_log(struct mLogger *logger, int category, enum mLogLevel level,
                      const char *format, va_list args) {
	(void) logger; (void) category; (void) level; (void) format; (void) args;
}

/* Returns 2 for an unknown model and 1 when the core or ROM fails to load. The model is configured
   before loadROM and reset, because the core settles which hardware it runs by then. */
static int run_mgba(const char *model, const char *rom, long frames) {
	static const struct { const char *opt, *name; } names[] = {
		{"dmg", "DMG"}, {"mgb", "MGB"}, {"sgb", "SGB"}, {"sgb2", "SGB2"}, {"cgb", "CGB"}, {"agb", "AGB"},
	};
	const char *name = NULL;
	for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
		if (!strcasecmp(model, names[i].opt)) name = names[i].name;
	if (!name) { fprintf(stderr, "unknown model %s\n", model); return 2; }
	static struct mLogger silent = {.log = quiet_log, .filter = NULL};
	mLogSetDefaultLogger(&silent);
	struct mCore *core = mCoreFind(rom);
	if (!core || !core->init(core)) { fprintf(stderr, "no core for %s\n", rom); return 1; }
	mCoreInitConfig(core, NULL);
	struct mCoreConfig cfg;
	mCoreConfigInit(&cfg, NULL);
	static const char *keys[] = {"gb.model", "sgb.model", "cgb.model", "cgb.hybridModel", "cgb.sgbModel"};
	/* Which key the core consults depends on the kind of cartridge, so the same model goes under
	   all of them, in both the separate config and the core's own. */
	for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++) {
		mCoreConfigSetValue(&cfg, keys[i], name);
		mCoreConfigSetValue(&core->config, keys[i], name);
	}
	mCoreLoadForeignConfig(core, &cfg);
	/* Static because 256 * 224 = 57344 pixels would weigh heavily on the stack. The 256 given to
	   setVideoBuffer is the row stride in pixels. */
	static color_t video[256 * 224];
	core->setVideoBuffer(core, video, 256);
	core->setAudioBufferSize(core, 2048);
	struct VFile *vf = VFileOpen(rom, O_RDONLY);
	if (!vf || !core->loadROM(core, vf)) { fprintf(stderr, "cannot load %s\n", rom); return 1; }
	core->reset(core);
	struct GB *gb = core->board;
	const char *actual = GBModelToName(gb->model);
	/* A mismatch only warns, on stderr, so the dump on stdout keeps its form. */
	if (!actual || strcmp(actual, name)) fprintf(stderr, "warning: core runs %s\n", actual ? actual : "?");
	for (long i = 0; i < frames; i++) core->runFrame(core);
	/* Segment -1 means the bank mapped at this moment, so on Color models D000-DFFF shows
	   whichever bank the ROM left selected. */
	for (unsigned a = 0; a < sizeof wram; a++) wram[a] = (unsigned char) core->rawRead8(core, 0xC000 + a, -1);
	print_wram();
	core->unloadROM(core);
	mCoreConfigDeinit(&cfg);
	core->deinit(core);
	return 0;
}

/* ---- libretro ---- */
static const char *retro_model;
/* Filled in by run_retro and handed to the core by environment; static, so the pointer stays valid
   for as long as the core holds it. */
static char sysdir[64];

/* Prints only when PEER_PROBE_VERBOSE is set, and to stderr, apart from the dump. */
static void retro_log(enum retro_log_level level, const char *fmt, ...) {
	if (!getenv("PEER_PROBE_VERBOSE")) return;
	va_list ap;
	va_start(ap, fmt);
	fprintf(stderr, "[core log %d] ", (int) level);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
}

/* The core calls this back with a request number, which decides what type data points to.
   Returning false tells it the request is not supported. */
static bool environment(unsigned cmd, void *data) {
	switch (cmd) {
	case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
		((struct retro_log_callback *) data)->log = retro_log;
		return true;
	/* Any format will do, since video_refresh drops the frames. */
	case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
		return true;
	case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
	case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
		*(const char **) data = sysdir;
		return true;
	/* Version 0 keeps the core on the plain variable interface, which is the one answered below. */
	case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
		*(unsigned *) data = 0;
		return true;
	case RETRO_ENVIRONMENT_GET_CAN_DUPE:
		*(bool *) data = true;
		return true;
	case RETRO_ENVIRONMENT_GET_VARIABLE: {
		struct retro_variable *v = data;
		/* The only option answered; for other keys the core is told there is no value. The match
		   is case-sensitive: "gbc" gives GBC, "gba" gives GBA, and everything else gives GB. */
		if (v->key && !strcmp(v->key, "gambatte_gb_hwmode")) {
			v->value = !strcmp(retro_model, "gbc") ? "GBC" : !strcmp(retro_model, "gba") ? "GBA" : "GB";
			return true;
		}
		return false;
	}
	case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
		*(bool *) data = false;
		return true;
	case RETRO_ENVIRONMENT_SET_VARIABLES:
	case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
	case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
	case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
	case RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO:
	case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL:
		return true;
	default:
		return false;
	}
}

static void video_refresh(const void *d, unsigned w, unsigned h, size_t p) { (void) d; (void) w; (void) h; (void) p; }
static void audio_sample(int16_t l, int16_t r) { (void) l; (void) r; }
/* Reports all n frames as consumed, so the core has none left to resend. */
static size_t audio_batch(const int16_t *d, size_t n) { (void) d; return n; }
static void input_poll(void) {}
/* Zero means nothing is pressed, so input cannot make two runs differ. */
static int16_t input_state(unsigned a, unsigned b, unsigned c, unsigned d) { (void) a; (void) b; (void) c; (void) d; return 0; }

/* Stores through a void ** because ISO C defines no conversion from dlsym's object pointer to a
   function pointer. It relies on a local h and returns 1 from the enclosing function when a symbol
   is missing. */
#define SYM(var, name) do { *(void **) &var = dlsym(h, name); if (!var) { fprintf(stderr, "no %s\n", name); return 1; } } while (0)

static int run_retro(const char *path, const char *model, const char *rom_path, long frames) {
	/* RTLD_NOW makes unresolved symbols fail here rather than in the middle of a run. */
	void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!h) { fprintf(stderr, "%s\n", dlerror()); return 1; }
	void (*set_environment)(retro_environment_t), (*set_video)(retro_video_refresh_t);
	void (*set_audio)(retro_audio_sample_t), (*set_batch)(retro_audio_sample_batch_t);
	void (*set_poll)(retro_input_poll_t), (*set_state)(retro_input_state_t);
	void (*init)(void), (*run)(void), (*unload)(void), (*deinit)(void);
	bool (*load_game)(const struct retro_game_info *);
	void *(*get_memory_data)(unsigned);
	size_t (*get_memory_size)(unsigned);
	SYM(set_environment, "retro_set_environment"); SYM(set_video, "retro_set_video_refresh");
	SYM(set_audio, "retro_set_audio_sample"); SYM(set_batch, "retro_set_audio_sample_batch");
	SYM(set_poll, "retro_set_input_poll"); SYM(set_state, "retro_set_input_state");
	SYM(init, "retro_init"); SYM(run, "retro_run"); SYM(unload, "retro_unload_game");
	SYM(deinit, "retro_deinit"); SYM(load_game, "retro_load_game");
	SYM(get_memory_data, "retro_get_memory_data"); SYM(get_memory_size, "retro_get_memory_size");
	/* Set before set_environment, as the core may start asking for options from that call on. */
	retro_model = model;
	/* mkdtemp replaces the XXXXXX in place, so sysdir then holds the real directory name. */
	snprintf(sysdir, sizeof sysdir, "/tmp/peer_probe.XXXXXX");
	if (!mkdtemp(sysdir)) { perror("mkdtemp"); return 1; }
	FILE *f = fopen(rom_path, "rb");
	if (!f) { perror(rom_path); return 2; }
	static unsigned char rom[1 << 23];
	size_t size = fread(rom, 1, sizeof rom, f);
	fclose(f);
	/* libretro wants the environment callback in place before retro_init, and the others before
	   the first retro_run. */
	set_environment(environment); set_video(video_refresh); set_audio(audio_sample);
	set_batch(audio_batch); set_poll(input_poll); set_state(input_state);
	init();
	struct retro_game_info game = {rom_path, rom, size, NULL};
	/* From here a failure sets status instead of returning, so deinit and rmdir still run. */
	int status = 0;
	if (!load_game(&game)) { fprintf(stderr, "the core rejected %s\n", rom_path); status = 2; }
	for (long i = 0; !status && i < frames; i++) run();
	unsigned char *ram = status ? NULL : get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
	size_t ram_size = status ? 0 : get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
	/* A larger RAM passes too: with 32 KiB on Color, only the first 8 KiB are copied. */
	if (!status && (!ram || ram_size < sizeof wram)) { fprintf(stderr, "no work RAM (%zu bytes)\n", ram_size); status = 1; }
	/* The RAM belongs to the core, so it is copied out before unload and deinit. */
	if (!status) {
		/* Work RAM as the core lays it out: bank 0, then bank 1 (D000). */
		memcpy(wram, ram, sizeof wram);
		print_wram();
	}
	if (!status) unload();
	deinit();
	rmdir(sysdir);
	return status;
}

/* argc includes the program name, hence 5 and 6. A FRAMES of zero or without leading digits runs
   no frames, and memory is dumped as it stands after loading. */
int main(int argc, char **argv) {
	if (argc == 5 && !strcmp(argv[1], "mgba")) return run_mgba(argv[2], argv[3], strtol(argv[4], NULL, 10));
	if (argc == 6 && !strcmp(argv[1], "retro")) return run_retro(argv[2], argv[3], argv[4], strtol(argv[5], NULL, 10));
	fprintf(stderr, "usage: peer_probe mgba MODEL ROM FRAMES | peer_probe retro CORE.so MODEL ROM FRAMES\n");
	return 2;
}
