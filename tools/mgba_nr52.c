/* mgba_nr52.c - the channel status of the Debian libmgba (0.10) Game Boy core,
 * for comparing Tovaki's sound channels with it (tools/sound_compare.py).
 *
 * Taken from the peer bench's speed harness (our own tool; contains no code
 * taken from the peer) and extended: instead of timing frames it runs the
 * ROM one instruction at a time and prints NR52 as a program reads it,
 *   F <frame> <nr52>           after every frame
 *   C <frame> <line> <nr52>    at every change, with the line (LY) it fell in
 * the same lines as Tovaki's tools/sound_trace.cpp.
 *
 *   mgba_nr52 [-m dmg|cgb|...] ROM FRAMES
 *
 * Build:  cc -O2 -Wall -o mgba_nr52 mgba_nr52.c -lmgba
 */
#include <mgba/core/core.h>
#include <mgba/core/blip_buf.h>
#include <mgba/core/log.h>
#include <mgba/gb/interface.h>
#include <mgba/internal/gb/gb.h>
#include <mgba-util/vfs.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#define REALTIME_FPS 59.7275
#define BUF_W 256
#define BUF_H 224

static void quietLog(struct mLogger* logger, int category, enum mLogLevel level,
                     const char* format, va_list args) {
	(void) logger; (void) category; (void) level; (void) format; (void) args;
}


static short scratch[8192];
static int audioMode; /* 0 = read, 1 = clear */

static void drainAudio(struct mCore* core) {
	int ch;
	for (ch = 0; ch < 2; ++ch) {
		blip_t* b = core->getAudioChannel(core, ch);
		if (!b) {
			continue;
		}
		if (audioMode == 1) {
			blip_clear(b);
			continue;
		}
		int avail;
		while ((avail = blip_samples_avail(b)) > 0) {
			if (avail > (int) (sizeof(scratch) / sizeof(scratch[0]))) {
				avail = sizeof(scratch) / sizeof(scratch[0]);
			}
			if (blip_read_samples(b, scratch, avail, 0) <= 0) {
				break;
			}
		}
	}
}



static const char* modelName(const char* opt) {
	static const struct { const char* opt; const char* name; } table[] = {
		{ "dmg", "DMG" }, { "mgb", "MGB" }, { "sgb", "SGB" }, { "sgb2", "SGB2" },
		{ "cgb", "CGB" }, { "agb", "AGB" },
	};
	size_t i;
	for (i = 0; i < sizeof(table) / sizeof(table[0]); ++i) {
		if (!strcasecmp(opt, table[i].opt)) {
			return table[i].name;
		}
	}
	return NULL;
}

static void usage(const char* argv0) {
	fprintf(stderr, "usage: %s [-m auto|dmg|mgb|sgb|sgb2|cgb|agb] [-w warmup] [-d out.ppm|out.png] "
	                "[-a read|clear] [-q] ROM FRAMES\n", argv0);
}

int main(int argc, char** argv) {
	const char* model = NULL;
	const char* dumpPath = NULL;
	long warmup = 0;
	int quiet = 0;
	int opt;
	while ((opt = getopt(argc, argv, "m:w:d:a:qh")) != -1) {
		switch (opt) {
		case 'm':
			if (strcasecmp(optarg, "auto")) {
				model = modelName(optarg);
				if (!model) {
					fprintf(stderr, "unknown model '%s'\n", optarg);
					return 2;
				}
			}
			break;
		case 'w':
			warmup = strtol(optarg, NULL, 10);
			break;
		case 'd':
			dumpPath = optarg;
			break;
		case 'a':
			if (!strcmp(optarg, "read")) {
				audioMode = 0;
			} else if (!strcmp(optarg, "clear")) {
				audioMode = 1;
			} else {
				usage(argv[0]);
				return 2;
			}
			break;
		case 'q':
			quiet = 1;
			break;
		default:
			usage(argv[0]);
			return opt == 'h' ? 0 : 2;
		}
	}
	if (argc - optind != 2) {
		usage(argv[0]);
		return 2;
	}
	const char* romPath = argv[optind];
	long frames = strtol(argv[optind + 1], NULL, 10);
	if (frames <= 0) {
		fprintf(stderr, "FRAMES must be > 0\n");
		return 2;
	}

	static struct mLogger silent = { .log = quietLog, .filter = NULL };
	mLogSetDefaultLogger(&silent);

	/* The test cartridges carry no boot logo, which mCoreFind looks for. */
	struct mCore* core = mCoreCreate(mPLATFORM_GB);
	if (!core) {
		fprintf(stderr, "no core accepts %s\n", romPath);
		return 1;
	}
	if (core->platform(core) != mPLATFORM_GB) {
		fprintf(stderr, "%s is not a Game Boy ROM for libmgba\n", romPath);
		return 1;
	}
	if (!core->init(core)) {
		fprintf(stderr, "core init failed\n");
		return 1;
	}
	/* Fresh config; the user's config.ini is never read (no mCoreLoadConfig). */
	mCoreInitConfig(core, NULL);

	struct mCoreConfig fcfg;
	mCoreConfigInit(&fcfg, NULL);
	if (model) {
		static const char* keys[] = { "gb.model", "sgb.model", "cgb.model",
		                              "cgb.hybridModel", "cgb.sgbModel" };
		size_t i;
		for (i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
			mCoreConfigSetValue(&fcfg, keys[i], model);
			mCoreConfigSetValue(&core->config, keys[i], model);
		}
	}
	mCoreLoadForeignConfig(core, &fcfg);

	static color_t video[BUF_W * BUF_H];
	core->setVideoBuffer(core, video, BUF_W);
	core->setAudioBufferSize(core, 2048);

	struct VFile* vf = VFileOpen(romPath, O_RDONLY);
	if (!vf) {
		fprintf(stderr, "cannot open %s: %s\n", romPath, strerror(errno));
		return 1;
	}
	if (!core->loadROM(core, vf)) {
		fprintf(stderr, "loadROM failed for %s\n", romPath);
		return 1;
	}
	core->reset(core);

	struct GB* gb = core->board;
	const char* actualModel = GBModelToName(gb->model);
	if (model && (!actualModel || strcmp(actualModel, model))) {
		fprintf(stderr, "warning: asked for model %s, core reports %s\n", model,
		        actualModel ? actualModel : "?");
	}
	char title[17] = { 0 };
	core->getGameTitle(core, title);

	uint32_t last = core->busRead8(core, 0xFF26);
	long i;
	for (i = 0; i < frames; ++i) {
		uint32_t start = core->frameCounter(core);
		while (core->frameCounter(core) == start) {
			core->step(core);
			uint32_t nr52 = core->busRead8(core, 0xFF26);
			if (nr52 != last) {
				printf("C %ld %u %02x\n", i, core->busRead8(core, 0xFF44), nr52);
				last = nr52;
			}
		}
		drainAudio(core);
		printf("F %ld %02x %u\n", i, last, core->busRead8(core, 0xFF44));
	}
	(void) quiet;
	(void) dumpPath;
	(void) warmup;
	core->unloadROM(core);
	mCoreConfigDeinit(&fcfg);
	core->deinit(core);
	return 0;
}
