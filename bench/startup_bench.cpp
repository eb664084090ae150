// Start-up to the first frame: the real terminal binary started under the
// offscreen platform (offline: every proxy variable points at a closed
// loopback port; warm: one unmeasured launch first makes the data folder),
// timed from the launch to its main window's first painted frame, beside a
// bare Qt program that shows one empty window, alternating in the same run.
// The frame is reported by a preloaded probe (bench/support/first_frame_probe.cpp).
// The row execToHomeTilesInPlace times the launch to the first frame that
// shows the home page's four tiles in their grid (counter "ms", the median),
// beside bareWindowFirstFrame.
//
// Then where the time goes: the dynamic loader's own statistics of one
// launch (library loading and relocation), each row of the start-up table
// timed in this process over the same data folder, and the main window's
// construction and first paint.
//
// Notes (medians of three runs, under a load of 27-32 on 15 cores): before
// the start-up work execToHomeTilesInPlace 206 ms, 7.8x the bare window (281
// ms, 11.9x, in the first run of the same day); after, 170 ms, 8.0x (the bare
// window 21 ms). The in-process rows used to run over a fresh data folder (the
// bench's own application name), so DatabaseService.init showed a first
// start, 113-136 ms: a commit and sync per CREATE and the templates written.
// Over the terminal's folder the table now takes 12-15 ms, DatabaseService.init
// 3-8 ms (one job, one transaction; a first start commits once). A launch's
// time, from marks in one build (median of seven): exec to main 40-50 ms (the
// libraries and their constructors), the start-up table 20-25 (the deferred
// take-profit/stop-loss restore no longer writes and syncs at every start,
// which held LogService.init up by about 28 ms), translations and theme
// 15-20, the home page 45 (resource tree 15-18, four tiles 25-36), the other
// pages 5, show to the first frame 35-45; the footer's list of 431 zones
// (20-25) is built after the first frame.
//
// What the first frame no longer waits for (marks in one build, median of
// nine launches each, load 20-22): the tab pages other than home are built
// when their tab first shows (4.6 ms to 0.2), the resource tree's rows follow
// its first frame (12.7 to 0.3), a tile's header is styled once instead of at
// every placement, the icon font comes from its TrueType file instead of the
// system's WOFF2 copy (its decompression took 5-8 ms of the first paint), the
// translation tables are read in one simdjson pass and only the current
// language's with the fallback (translations and theme 17.6 to 3-6). Exec to
// the four tiles in place went from 252 to 139 ms in those marks: exec to main
// 45 to 32, the start-up table 22 to 24, the home page 62 to 36 (tiles 38 to
// 30), show 18 to 12, show to the first frame 53 to 16. The bench rows, three
// runs at load 27-31 (the load of the 170 ms, 8.0x above): execToHomeTilesInPlace
// 132, 143 and 151 ms beside a bare window of 20-22 ms, a median of 143 ms,
// 6.8x; no frame of tiles over each other. What remains is mostly fixed cost:
// the loader and the libraries before main, QApplication and the host channels
// (10-16), the start-up table, and the widgets' polish and layout (the tiles'
// and the chart tools bar's style sheets).
//
// The loader before main (medians of three runs, load about 30 on 15 cores,
// the same day): before, 4.2 ms (relocation 2.9) for 27711 symbol lookups
// over 85 objects, execToHomeTilesInPlace 245 ms beside a 30 ms bare window;
// with App and the terminal linked -O1, --as-needed (libssl, Qt Concurrent
// and QCoro WebSockets no longer loaded) and packed relative relocations,
// 3.7 ms (relocation 2.2) for 26781 lookups over 82 objects, 226 ms beside
// 26 ms (8.6x; the difference is within this load's spread). App already
// binds its own functions (-Bsymbolic-functions); binding its data as well
// would save 18% of the lookups but gives the programs that link App their
// own copy of an inline function's static local. Hidden visibility would need
// every class the tests reach exported. A sampled profile of one launch puts
// exec to main at about half the loader's symbol lookups (four in five for
// App: vtables and type information naming Qt and the C++ runtime), 43% the
// kernel mapping the objects and faulting their pages, and 7% the rest,
// static constructors included (App's own under 1%).
//
// The home tiles' and the chart tools bar's own sheets (CPU time of the
// process to the four tiles in place, as the probe reads it; medians of 15-31
// launches of each build, interleaved, load 26-30): a tile header's labels and
// window buttons take their looks from the header's one sheet, its loading and
// empty labels from their font and palette, and the bar's icon buttons and
// texts from the sheet of the bar's scroll area, instead of each parsing a
// sheet of its own. 91-108 ms became 90-101 (4-5 ms less on average); the
// wall-clock medians, 138-265 ms at this load, moved within their spread. The
// widgets still match their ancestors' sheets when they are polished, which
// is what remains of the board's cost: in a sampled profile the time after
// main goes to the main window's construction (43%: the board 14, the bar 10),
// its first paint (26%: text, fills, the backing store's first pages) and the
// show's polish and layout (10%).
// Before main the terminal takes 24-29 ms of CPU beside the bare window's
// 12-18: half of it the loader's symbol lookups (App's 23k symbol relocations,
// mostly vtables and type information naming Qt; Qt's libraries bind at load),
// 40% the kernel mapping 82 objects and faulting their pages. Qt Multimedia
// and what it brings (PulseAudio, libsndfile and its codecs: 13 objects, about
// 3k lookups) is 5-7 ms of it, but the sound engine starts in the start-up
// table before the first frame, so loading it later would only move that time.
//
// The sound engine now lives in a module of its own (libombrix_sound.so, the
// only code linked to Qt Multimedia) that the audio service loads when its
// engine starts, after the first frame; and the host's sleep-and-wake watch
// (a gdbus monitor process the host forked before the application's start-up
// began, tens of ms of another process's CPU meanwhile) starts with the first
// keep-alive request, which also comes after the first frame. Before the first
// frame the loader maps 68 objects instead of 81 (69 and 82 with the probe)
// and makes 24.3k symbol lookups instead of 26.8k. Interleaved launches of the
// two builds (25 each, load 24-25): CPU of the process to the four tiles in
// place 125 to 119 ms (bare window 23), wall-clock median 186 to 146 ms (the
// spread at this load is +-40 ms). This bench, three runs at load 25-27:
// execToHomeTilesInPlace 125, 133 and 149 ms beside a bare window of 22-24 ms,
// a median of 133 ms, 5.6x; no frame of tiles over each other, and the first
// frame is the one with the tiles. What remains, from a sampled profile of one
// launch to that frame (main thread, 672 samples): the main window's
// construction 29% (the chart board and its four tiles 39% of it, the chart
// tools bar 18%, the home lists 13%), before main 20% (the loader's lookups
// half of it, mapping and faulting in the objects most of the rest), the first
// paint 17%, show, polish and layout 12%, the start-up table 8%, the
// application object 5%, the rest 9%. Linking App into the terminal itself
// would save App's 3.6k lookups of its own symbols (the other 16k name Qt and
// the C++ runtime and stay), about 0.3 ms of the loader's 2-3.
//
// Instruction counts (callgrind, which counts the same under any load; one
// warm launch of each build to the first frame, cut where the frame is
// reported): 215.0M instructions before, 215.4M after the chart board stopped
// showing its tiles during its own construction. The main window's
// construction went from 91.8M to 82.6M (the board 23.9M to 8.6M), but the
// polish and layout it ran moved to the window's show: they ran once before
// as well, only earlier, so the frame costs the same. Of the 215M,
// the main window's construction is 38%: the chart tools bar 21%, nearly all
// of it the launch's first text measurement, which loads the font database
// (31M) and would only move to the first paint without it; the board 4%; the
// home lists 3.6%, whose table is built at a guessed width and again at its
// shown one. The font database and the fonts' first loads take 26% of the
// 215M wherever they fall. The footer's zone list (431 zones, about 10% of
// the work right after the first frame) is now built when the picker first
// opens.
//
// The host now reads the English translation table, the font database (the
// fontconfig configuration's parse and the system font list), the theme
// font's fallback families and the icon font on a thread of its own while
// the main thread runs the start-up table (host/first_frame_preload.cpp); the
// font database and the fallback lists are shared by all threads, the fonts
// themselves are not (each thread loads its own, so the main thread still
// loads its 11 faces and sizes: 18M, 11% of what remains). Instructions of
// the main thread to the four tiles in place (callgrind, one warm launch,
// threads apart): 205.7M before, 160.0M after (the preload thread 45.7M).
// Its CPU time to that frame (medians of 30 interleaved launches, load 24):
// 76.3 to 69.1 ms, the process's 79.1 to 82.2. Wall-clock, interleaved
// launches of the two builds on this shared machine (25-60 each, load 17-27):
// 117 to 105, 164 to 144, 100 to 97 and 108 to 109 ms; the gain needs a free
// core, which a load above the core count often leaves none of. Marks of one
// build (launch = 0): main at 26-31 ms (the loader mapping and relocating 69
// objects, their page faults, the constructors), the application object 2-3
// ms later, the start-up table 6-8 ms, the main window's construction from
// 41-46 ms (the preload ends at 43-51), the four tiles in place at 93-113.
// What the main thread still does: before main 24% of its instructions, the
// main window's construction 32% (the chart board and tools bar, the home
// lists), the show's polish and layout 21% (the style sheets' rules matched
// on every ancestor of about 280 widgets: 6% in property look-ups alone), the
// first paint 18%.
//
// Main-thread instructions to the four tiles in place (callgrind, one warm
// launch each, cut at main and at that frame): 160.5M (38.7M before main,
// 94% of it the loader's relocations, 78% its symbol lookups; the 122 static
// constructors 0.5M). A table is now built at its first resize instead of
// also at a guessed width in its constructor: after main 121.8M to 117.1M.
// libcrypto and SQLite, which bind all their own calls at load, are named
// first among the terminal's libraries, so the loader finds their symbols
// near the front of its search list: before main 38.7M to 37.1M. Together
// 160.5M to 154.5M. The first frame shows 292 widgets (56 more are hidden);
// all but about ten of the shown ones are on screen, so there is little to
// build later. Page faults to that frame: about 4.6k. This bench, one run
// each: execToHomeTilesInPlace 127.0 ms, 5.42x (load 27-33), then 99.7 ms,
// 4.36x (load 20-30), beside a bare window of 23 ms.
//
// The bare window's own count (callgrind, to its first frame): 18.2M, 15.8M
// of it the loader before main. The terminal's 37M before main is that plus
// libcrypto (3.4M, measured by linking it into the bare window), SQLite, Qt
// Network, WebSockets and Svg, QuaZip and QtKeychain with what they bring
// (10M together), then App's own relocations. libcrypto decrypts the stored
// keys in DatabaseService.init's account cache, before the first frame, so
// loading it later would only move it. The fonts: the main thread loads 11
// font engines (10 sizes and weights of the theme font, the icon font); each
// asks fontconfig for its rendering settings (about 1.4M each, 14M in all),
// then its glyphs (14M, mostly hinted glyph loads) and the shaping of its
// texts (13M). A tile's loading page (a 42 px bold title and a bar) is now
// built when the tile first loads: at the first frame the tiles show their
// empty state, so the 42 px engine and four hidden pages are no longer made;
// main thread 154.0M to 151.4M.
// The main thread's time blocked on other threads, from the schedstat of the
// main thread (launch to the four tiles in place, medians of 21 interleaved
// launches, load 18-23): the font database used to be read on the preload
// thread behind the English table, ready 24.2 ms after main while the main
// window's first text measurement asked for it earlier. fontconfig now reads
// its configuration from the start of main while the application object is
// built, and the font database and the English table have a thread each:
// the font list is ready at 15.6 ms, the main thread's first font at 30.3 ms
// instead of 33.4, its blocked time 11.3 to 8.4 ms, its wall time from main
// to the frame 94.2 to 91.4. What it still waits for, from stacks of its long
// waits: QtKeychain's first session-bus connection (the stored sign-in token,
// AuthService.initFromStorage), the database worker's replies, and Qt's
// raster engine, which hands antialiased fills of 96 spans or more (the
// market-mode switch's track) to the global thread pool and waits for it: on
// a machine with no free core those waits are milliseconds. This bench, two
// runs each, interleaved with the build before (load 17-23):
// execToHomeTilesInPlace 106.7 and 92.7 ms beside bare windows of 20 ms
// (the build before: 107.5 and 109.5 beside 21-24 ms); the ratio's spread at
// this load (4.5-5.3x for both) is wider than the change.
//
// The row bareWindowTerminalLibraries launches the bare window linked with
// App and everything it links (nothing of it called; now linked as the
// terminal links, see below): what the loader and
// the libraries cost before main, apart from the terminal's own work. Launches
// interleaved (15-21 each, load 15-18): the bare window 23 ms; with the
// system libraries the terminal adds (Qt Network and the Kerberos and proxy
// libraries it brings, WebSockets, Svg, QCoro, libcrypto, SQLite, QuaZip with
// Qt Core5Compat, QtKeychain, simdjson, toml++) 32 ms; with App as well 39 ms;
// the terminal's four tiles in place about 100 ms. This bench, three runs at
// load 15-16: bareWindowFirstFrame 23-27 ms, bareWindowTerminalLibraries
// 43-45 ms (1.65-1.86x), execToHomeTilesInPlace 102-118 ms (4.34-4.41x).
// At most 3x the bare window would leave the terminal's own work after main
// about 30 ms of the 60 it takes. Where the main thread's time goes (sampled, one warm launch): a
// third in the kernel (page faults: 4.7k to the frame, 1.1k of them the 4.3 MB
// heap, about 1k the 4 MB backing store, the rest the libraries' pages and
// their relocated data; mapping the 69 objects), a sixth in the loader's
// symbol lookups, the rest Qt's widgets, text and style sheets. Tried and
// left out, each measured beside the build without it: lazy binding (App and
// the terminal already bind lazily, no BIND_NOW; the distribution's libraries
// are linked -z now, which a program cannot undo); QuaZip behind a module
// loaded on first use (790 of the 25k symbol lookups, 0.1-0.3 ms of the
// loader); the main thread's font engines made ahead in the event loop's
// turns while the start-up table waits for its database (the waits are 4-13
// ms, longer under load, and the ten engines cost more than they save at a
// load of 7: the four tiles 86.5 to 91.3 ms); the database opened on its
// worker at the service's creation instead of at its init (the init's wait
// 5.5 to 1.0 ms, but the sign-in and settings reads before it became as much
// slower); the heap grown and faulted in ahead on another thread (no
// difference beyond the spread). The database's own opening (about 4 ms of
// wall time on its worker while the main thread waits) and the network stack
// before main are what a later change could take out of the first frame's way.
//
// Where the main thread's instructions to the four tiles in place go
// (callgrind, one warm launch, debug information stripped from copies of the
// terminal and App, the process ended by the probe at that frame): 151.9M
// before the change below. Before main 37.5M (25%), the application object
// 1.9M, the start-up table's turns on the main thread about 5M, the main
// window's construction 44.0M (29%; the chart tools bar 12.5M, the data list
// 6.5M, the four tiles 4.1M; no tile builds a chart: they show their empty
// state), the show's polish and layout 32.4M (21%), the first paint 28.9M
// (19%). Across those phases: the style sheets 33.3M (22%, measured by
// launching with every sheet dropped; the tools bar's sheet and its dividers
// 13.8M, the tiles' headers 7.8M, the tables' scroll areas 2.5M: every widget
// under a sheet matches its rules at construction, again at its polish, and is
// measured and painted through them), the font engines 17.4M (ten sizes and
// weights of the theme font and the icon font: each asks fontconfig for its
// rendering settings, 1.5M apiece), the glyphs' loads 14.2M and the shaping
// 13.1M. The tools bar, the tiles' headers, the tables, the tile strip and
// the positions' summary bar now paint their boxes and set their texts' fonts
// and palettes themselves; only the scroll bars, the strip's tabs and a few
// single controls keep a sheet (177 widgets styled through a sheet at the
// first frame, now 16). Main thread 151.9M to 123.6M (the sheets that remain:
// about 2M),
// the process's other threads 47.8M either way. The active tile's header is
// now lit from the first frame: the lit sheet, set on a header not polished
// yet, did not show until the header was polished again, so the first frame
// showed every header unlit. Interleaved launches to the four tiles in place (31 each, load 12):
// 69.3 to 61.2 ms. This bench, three runs each, interleaved with the build
// before (load 6-12): execToHomeTilesInPlace 78.1, 73.1, 78.3 ms (4.40-4.50x)
// before, 67.1, 64.5, 88.0 ms (3.14-4.74x) after, beside bare windows of
// 17-21 ms; no frame of tiles over each other. What remains is before main
// (30% of the 124M) and text: font engines, glyphs and shaping are 35% of it.
//
// Before main (callgrind from the process start, cut at main, grouped by
// object): 37.5M, 99% of it in the loader (its symbol lookups 18.3M, their
// matching 7.7M, the relocation walk 6.6M); every library's static
// constructors together 0.3M, App's own 0.01M, so there is nothing of ours to
// make on first use there. The lookups by the object that asks (LD_DEBUG=
// bindings): App 4.5k, libcrypto 3.4k, Qt Widgets 2.6k, libstdc++ 1.7k,
// SQLite 1.6k, Qt Gui 1.5k, Qt Network 1.0k, ICU 0.7k, Qt DBus 0.6k, Qt Svg
// 0.6k, QuaZip 0.5k. The main thread made 10 font engines for 7 looks: the
// text labels' medium weight (500) and the plain labels' normal one pick the
// same face of DejaVu Sans (and of the CJK fallback, which has regular and
// bold only), as do DemiBold and Bold, yet Qt makes an engine per weight
// asked for, each with its fontconfig query (1.5M), its glyphs and shaping.
// A text label now asks for the common weight (Normal or DemiBold) whenever
// every listed family draws it with the same face and Qt would embolden none
// (ui/kit/font_faces.h), and a tile header's interval, one rich-text label
// ("›  <b>M15</b>": a whole text document laid out per tile and a bold
// engine of its own), is two plain labels, the interval in the title's
// DemiBold. The sound module's default path, found through dladdr (0.8M: a
// search of App's symbol table), is looked up when the engine starts, after
// the first frame. Main thread to the four tiles in place: 123.6M to 116.7M
// (after main 86.1M to 79.2M: the interval labels 3.4M, the shared weights
// 2.7M net of their own 0.7M, the sound path 0.8M); 7 font engines. Page
// faults to the frame 4.13k to 4.07-4.11k. Interleaved launches of the two
// builds to the four tiles in place (load 12-29): 92.0 to 84.0 ms (21 each),
// 94.8 to 80.9 (25), 142.0 to 141.3 (31); perf stat, 15 launches each, twice:
// 109.3 and 108.3 to 106.9 and 104.2 ms. This bench, three runs at load
// 22-25: execToHomeTilesInPlace 120.2, 110.2, 117.4 ms (4.10x, 3.30x, 4.29x)
// beside bare windows of 27-33 ms; no frame of tiles over each other. Left
// for later: shaping is 26% of the main thread after main (425 shapings;
// Qt's PreferNoShaping would skip HarfBuzz for Latin text but changes kerning
// and ligatures), the remaining seven engines' fontconfig queries (10M; Qt
// keeps engines per thread, so the preload thread cannot make them), the
// sign-in token's keychain read on the main thread (2.1M) and the time-zone
// table's parse (1.0M).
//
// The loader's lookups walk its search list from the front: the terminal now
// names first the libraries most symbols are found in (Qt Core 4.1k of the
// 24.3k lookups, App 4.1k, libcrypto 3.2k, libstdc++ 2.2k, libc 2.1k, Qt Gui
// 1.9k, SQLite 1.5k; LD_DEBUG=bindings), so a lookup passes 8.9 objects on
// average instead of 10.3 (the same 24.3k lookups; nine of them, a Qt
// template's weak statics, now bind to Qt Core's copy instead of Qt Widgets').
// Main thread before main 37.5M to 35.8M instructions. The sign-in token's
// keychain read waits on the session bus: it now runs beside the steps after
// it and is awaited before the account cache (which may ask the keychain for
// the master key). Its start still costs the main thread what QtKeychain does
// synchronously (probing for libsecret and libgnome-keyring: 1-3 ms of failed
// opens where neither is installed). In process the table took 6.5-7.7 ms
// before, 5.5-6.2 after; the main thread's time blocked to the four tiles in
// place (schedstat, medians of 31-41 interleaved launches, load 13-17) 8.5 to
// 6.9 and 3.7 to 2.6 ms. A text label keeps its font while the application's
// font stays: each font made anew looked its engine up again (264 look-ups to
// the first frame, 1.8M in the font substitution table); main thread after
// main 79.4M to 78.1M. Main thread to the four tiles in place: 116.9M to
// 113.9M. This bench, interleaved with the build before (load 4.5-7.4):
// execToHomeTilesInPlace 62.8 and 62.4 ms (3.29x, 3.54x) before, 64.5, 62.7,
// 60.1, 60.8, 60.6 ms (3.29-3.83x) after, beside bare windows of 15.7-19.1
// ms: the 3% is inside this load's spread. Measured and left: App linked
// -Bsymbolic (its vtables, type information and data bound to its own
// definitions) makes 20.3k lookups instead of 24.3k, before main 35.8M to
// 31.7M, but splits App's 2.8k weak objects (the statics of inline functions,
// 83 inline variables) from the copies a program linking App defines; a
// dynamic list keeping those preemptible, made from App's objects at link
// time, would make it safe. Still shaped more than once to the first frame:
// 293 text measurements and draws for 64 texts (a tile's word-wrapped empty
// label is measured eight times through its stack's height-for-width, the
// header labels three times each), and each glyph is loaded twice, for its
// hinted advance and for its drawing (507 loads for 331 drawn glyphs, 13.6M).
//
// Texts measured more than once to the four tiles in place (the main thread's
// calls of the font metrics' measurements and the painter's texts, counted by
// a preloaded hook): 303 calls, 211 of them measurements. A tile's empty label
// ("No candlestick data", word-wrapped) was laid out 8 times per tile, the
// header's icon, interval mark, interval and contract tag 3 times each per
// tile: QLabel lays its text out three times per size hint (five when
// wrapped) and again for every height asked, and the four tiles measure the
// same texts in the same fonts. The tiles' labels are now KeptSizeLabels
// (ui/kit): QLabel's own answers, measured once per look and shared by the
// labels of that look. The data list's tab bar measured every title again
// for each tab's box (17 measurements of 6 titles); it keeps the widths while
// its titles and font stay. A TextWidget keeps its lines between its size
// queries and its paint. The time-zone table's fields are found in place
// (431 lines; 1.03M to 0.76M). Main thread after main (callgrind, one warm
// launch each, interleaved builds): 77.8M to 75.3-75.4M; calls 303 to 228
// (measurements 211 to 136; the 92 drawn texts stay). Of what remains, most
// is first use that would only move: a font engine's first text loads it
// (its fontconfig query, then its glyphs), so the first measurement in each
// font costs 0.2-1.4M, a repeat some tens of thousands. Interleaved launches to the four
// tiles in place (21 each, three rounds, load 19-20): 84.4/82.0, 78.7/76.2,
// 74.0/81.2 ms (main/this), inside the spread at this load. This bench, two
// runs each, interleaved with the build before (load 12-18):
// execToHomeTilesInPlace 79.0 and 77.7 ms (3.72x, 3.57x) before, 75.5 and
// 87.3 ms (3.46x, 3.71x) after, beside bare windows of 21-24 ms; no frame of
// tiles over each other. Left: each glyph's second load (Qt's FreeType engine
// loads a glyph's outline for its advance and again to render it, and keeps
// no rendered copy from the first; 176 of the 506 loads, 5.1M), the seven
// engines' fontconfig queries (Qt keeps engines per thread), and the
// painter's own layout of each drawn text (QPainter::drawText shapes again
// what the hint measured; drawing a kept layout instead would change the
// path that places the glyphs).
//
// App now binds what it defines to its own definitions, vtables, type
// information and data included, except the objects every module seeing them
// defines a copy of (inline functions' static locals and their guards, inline
// variables, templates' static members: nm's V, 116 of them exported), which
// a dynamic list read from App's objects before each link keeps preemptible,
// so App and the programs linking it share one of each (the list's script
// adds 0.7 s to each link of App at a load of 14, 1.4 s at 30). The terminal
// names App after Qt Widgets in its search list, since few lookups end in it
// now. Symbol lookups before main 24.4k to 20.4k (App's own 4.1k to 0.5k);
// main-thread instructions to the four tiles in place (callgrind as above,
// two launches each, the same to 0.1M): before main 35.85M to 31.25M (the
// binding 31.74M, the order 0.49M more), after main 77.7M either way, in all
// 113.6M to 109.0M. What the loader still does before main is for the
// system's libraries: libcrypto binds 3.4k symbols of its own at load (3.2k of
// the lookups end in it) although a launch without stored keys calls none of
// it before the first frame, Qt Widgets 2.6k, libstdc++ 1.7k, SQLite 1.6k,
// Qt Gui 1.5k, Qt Network and the Kerberos and proxy libraries it brings 1.4k,
// ICU 0.7k, Qt DBus with libdbus and libsystemd 1.6k, QuaZip with Qt Core5Compat
// 0.7k; of App's direct libraries only QuaZip, WebSockets and QCoro Network
// are called by nothing before the first frame.
// Interleaved launches of the two builds to the four tiles in place (21-41
// each, load 10-12): 72.2 to 70.1, 76.0 to 77.7, 61.1 to 59.0 and 77.7 to
// 74.0 ms beside bare windows of 16-23 ms. This bench, interleaved with the
// build before (load 10-12): execToHomeTilesInPlace 85.1, 65.4, 73.3, 62.2 ms
// (3.20-3.86x) before, 88.9, 92.3, 79.7, 74.4, 68.3 ms (3.50-4.21x) after,
// beside bare windows of 16-23 ms; no frame of tiles over each other. The
// 4% fewer instructions are well inside this load's spread of the wall clock.
//
// The main thread from main to the four tiles in place (callgrind as above,
// one warm launch, threads apart): 106.6M instructions, 75.3M of them after
// main: the application object 1.8M, the start-up table's turns about 5M,
// the main window's construction 27.3M (the home page 17.8M: the chart
// widget 11.0M with the tools bar 6.9M, the data list 5.1M), its show's
// polish and layout 15.2M, the first paint 24.9M. By library (its own
// instructions, before main included): the loader 24.6M, Qt Gui 15.4M,
// FreeType 13.4M, libc 12.1M, Qt Core 9.9M, Qt Widgets 8.7M, fontconfig
// 6.6M, HarfBuzz 4.1M, App 1.6M. Text is most of what follows main: the
// shaping 19.3M, the glyphs' loads 13.7M, seven font engines' fontconfig
// queries 10.2M. Of the seven, one was the icon font at 16 px, made on the
// main thread in the first paint for the one glyph of that font the first
// frame draws (the selects' arrow): 2.3M. Icon glyphs are now drawn once
// per glyph, size and colour and kept, and the font preload's thread draws
// the arrow (the same pixels as the main thread's, tested); the main thread
// makes six engines. Drawing it there first made every theme-font engine of
// the main thread measure 17 glyphs for its bearings (2.2M more): Qt checks
// a font's bearings table against a bound it keeps, process-wide, from the
// first font asked for its bearings, and the icon font's smaller em square
// made the theme font's table fail it. The preload thread now asks the
// theme font first, as the main thread did. Main thread 106.6M to 104.3M
// (after main 75.3M to 73.1M); the same first frame, pixel for pixel (the
// footer's clock aside). Interleaved launches to the four tiles in place
// (41 each, alternating order, load 8-13): 66.0 to 64.2 and 61.2 to 60.4 ms
// beside bare windows of 17-18 ms; the main thread's CPU time 57.5 to 56.9
// and 54.3 to 52.1 ms. This bench, two runs each, interleaved (load 6-8):
// execToHomeTilesInPlace 62.6 and 70.1 ms (3.61x, 3.52x) before, 66.5 and
// 61.5 ms (3.34x, 3.58x) after, beside bare windows of 17-20 ms; no frame of
// tiles over each other.
// The wall clock to that frame is the main thread's CPU time: 66 of 72 ms at
// a load of 12, 3 ms blocked on other threads, the rest waiting for a core;
// of its CPU, 3.6k page faults and about 2.3k system calls (876 of them
// eventfd writes, one per event posted while the loop runs: mostly Qt's own,
// 340 polish requests, 205 layout requests, 296 updates of children shown). Measured and left: the session
// bus connected ahead on a thread of its own (QtKeychain's token read waits
// 0.5-18 ms in QDBusConnection::sessionBus on the main thread where no
// libsecret is installed; ahead, about 0 ms), but the main thread's blocked
// time to the frame fell only 3.1 to 2.6 ms, the bus thread cost 2 ms of CPU
// and 31 interleaved launches showed no difference (76.9 and 76.2 ms), while
// on a machine with libsecret the connection would be made for nothing. The
// market-mode switch's inset glow (AppSwitch) is the first frame's one fill
// of 96 spans or more, which the raster engine hands to the global thread
// pool and waits for: 0.1-0.3 ms at a load of 20, 0.1-4.9 ms at 27; painting
// it in bands that stay under that would rasterize its paths once per band. The time-zone table (431
// zones, 0.7M) is read for the footer's clock anyway, so checking the
// configured zone in the list's text saved nothing. DatabaseService.init
// copies the built-in templates (0.6M and about 25 system calls), which the
// editor's load after the first frame copies again.
//
// Where the bare window linked with the terminal's libraries spent its 12-17
// ms more than the bare one: all of it before main. Launch to the preloaded
// probe's constructor (every object mapped, relocated and constructed):
// 27.5-34.1 ms against 13.2-18.4 (medians of 21-31 interleaved launches, load
// 8-22); from there to the frame 5.4-7.8 ms for both. It is CPU, not waiting
// (task clock 31.0 against 18.3 ms), and the loader's own statistics (6.1
// against 2.8 ms) leave the kernel's part out: in a sampled profile of ten
// launches each, the kernel 17.2 against 12.4 ms (execve, mapping the
// objects, 2.39k page faults against 1.87k) and the loader 16.4 against 6.9
// ms, most of it do_lookup_x (60% of the 44.7M instructions before main). The
// libraries' static constructors are under 0.3M instructions together. That
// window also linked App's whole link interface --no-as-needed, so it loaded
// libssl, Qt Concurrent and QCoro WebSockets, which the terminal never loads,
// in another search order: 72 objects and 44.7M instructions before main
// against the terminal's 69 and 31.3M. It now names and links its libraries
// as the terminal does (top-level OMBRIX_TERMINAL_LIBRARY_ORDER).
// OpenSSL and QuaZip now live in modules of their own, loaded when first
// used (framework/bundled_module.h): libombrix_crypto.so (the signatures'
// HMAC and the stored credentials' cipher, a table of three functions) at the
// first signature or stored credential, libombrix_zip.so (the package
// archives' codec, with Qt Core5Compat and bzip2) at the first archive. A
// launch without stored keys calls neither before its first frame: 65 objects
// instead of 69, 16.3k symbol lookups instead of 20.4k (libcrypto's 3.4k
// binds to itself, QuaZip's 0.7k), page faults to the four tiles 4.26k to
// 4.10k. With stored keys the crypto module loads in DatabaseService.init,
// which moves libcrypto's cost there. Main-thread instructions to the four
// tiles in place (callgrind as above): before main 31.3M to 27.8M (crypto) to
// 26.3M (zip), after main 75.2M either way; the linked bare window 26.1M
// before main. Interleaved launches (31 each, order alternating by round,
// load 21-22): bare window 24.0 ms, linked bare window 39.9 (as it was linked)
// to 34.3 ms, the four tiles in place 100.0 to 98.5 ms; at load 8-9 (the
// order fixed) the linked window 33.1 to 24.7 ms beside a bare 20.7, and the
// build before's libraries linked the terminal's way 27.9 ms (launch to the
// probe's constructor 21.9 against 19.3 ms after); two more rounds (21 and
// 31 each, alternating, load 16-17): bare 15.8 and 17.8 ms, linked 25.7 to
// 20.5 and 31.7 to 23.6 ms (1.63x to 1.30x, 1.78x to 1.33x), the four tiles
// 63.8 to 58.7 and 72.9 to 75.1 ms, launch to the probe's constructor 18.2 to
// 16.1 and 20.6 to 18.4 ms: the 2 ms the terminal saves before main are
// inside the spread of what follows main. The first launch of a round pays for what the
// last left (3-12 ms at these loads), so fixed orders mislead. This bench,
// two runs each, interleaved with the build before (load 22-24):
// bareWindowTerminalLibraries 37.8 and 38.6 ms (1.69x, 1.68x) before, 33.6
// and 29.8 ms (1.31x, 1.17x) after; execToHomeTilesInPlace 91.4 and 79.3 ms
// (4.08x, 3.45x) before, 94.3 and 83.4 ms (3.67x, 3.29x) after, beside bare
// windows of 22-26 ms; no frame of tiles over each other. Left before main:
// SQLite (1.6k lookups of its own symbols; the database opens before the
// first frame), Qt Network with Kerberos and libproxy (1.3k), Qt Svg (0.6k,
// the icons), WebSockets (0.3k and one object; only core/net/
// web_socket_client touches it, which would need an interface of its own).
//
// The main thread's page faults to the four tiles in place (getrusage of that
// thread at the frame): 3.30k, 1.6k of them first touches of its heap (0.6k)
// and of the 4 MB backing store (1.0k; a window-sized image is mapped apart,
// so it is fresh zeroed pages each launch). On this virtual machine a fault
// costs 3-5 us: 4.6 ms of one sampled launch went to the first fill of the
// backing store alone. The host now grows the main thread's heap by 12 MB at
// the start of main (a block freed from pages of its own raises the size
// blocks are mapped apart from, so the backing store is made in the heap too)
// and a thread of its own faults it in without writing it, while the main
// thread builds the application (framework/heap_prefault.h; fontconfig's read
// starts first, the font database being the main thread's first wait).
// Main-thread faults 3.30k to 1.73-1.75k; its instructions the same (99.16M to
// 99.26M, before main 26.3M). Its CPU time to the frame, medians of
// interleaved launches: 60.3 to 50.3 ms (16 each, load 7), 55.8 to 49.9 (20,
// load 6), 49.8 to 42.4 (30, load 3). Wall clock to the frame, ended there:
// 67.8 to 59.5, 63.7 to 61.2, 65.6 to 62.0, 54.9 to 48.6 ms (16-20 each, load
// 4-8); killed after it, as this bench does: 56.2 to 53.7 and 58.6 to 54.0 (16
// and 30, load 3); with this bench's probe 67.9 to 68.7 and 58.4 to 55.3 (16
// and 30, load 4 and 9). Part of the CPU saved is spent waiting for the font
// preload, which the main thread now reaches sooner. This bench, interleaved
// with the build before (load 2.5-10): execToHomeTilesInPlace 66.2, 70.0,
// 63.4, 47.6, 57.5, 66.4 ms (3.27-3.86x) before, 66.5, 62.2, 50.7 (the heap
// grown before fontconfig's read), 52.9, 64.9, 66.8 ms (2.96-4.18x) after,
// beside bare windows of 14-21 ms: at these loads a run's median moves by more
// than the change. No frame of tiles over each other. Measured and left:
// before this change the main thread lost a 4 ms tick to one of its own
// start-up threads in most launches (a new thread starts on its creator's
// core; run-queue wait 4.2-5.0 ms at the frame, 0.2-1.4 ms after it); starting
// every thread away from its creator's core (an LD_PRELOAD trial) took that
// wait to 0.2 ms, but the main thread then waited for them instead (48.0 to
// 46.5 ms). Faulting in App's and Qt's code ahead (their executable mappings
// read in on a thread) took 220 more faults off the main thread and none of
// its CPU time. Its 873 system writes to the frame are the event loop's
// wake-ups, one per posted event (glib's dispatcher, which QtKeychain's
// libsecret back end needs).
//
// Where the main thread's time goes, sampled (perf at 20 kHz, eight warm
// launches to the four tiles in place, about 10.8k samples of the main
// thread): the kernel 32% (execve, mapping the objects, their relocated data
// and the heap's and stacks' first pages), the loader 20%, Qt Gui 11%, Qt
// Core 8%, Qt Widgets 7%, libc 6%, FreeType 5.5%, App 2.5%, HarfBuzz 2.2%,
// fontconfig 1.9%. Instructions weigh these otherwise: fontconfig's 8.8M of
// the main thread's 99M (the six engines' substitutions and matches) are
// about 1 ms of its CPU. Launch to the preloaded probe's constructor 18-21 ms
// against the bare window's 13-15 (medians of 20 interleaved launches, load
// 4-6), from there to the frame about 42 ms against 5.
// Every thread gets its own copy of each loaded object's thread-local
// storage, zeroed in the fresh pages of its stack by the thread that starts
// it. App's was 146 KB, 114 KB of it the market frames' two tables of symbol
// texts (1024 entries of 56 bytes each): 35 page faults a thread, and the
// main thread starts nine before the first frame (315 of its faults, in
// ld.so's memset). The tables are now made on the heap at a thread's first
// symbol; App's thread-local storage is 31 KB (the blueprint runtime's own
// per-thread tables, 8.7 KB, 4 KB and 3.5 KB the largest). Main-thread page
// faults to the frame 1.75k to 1.50k, its instructions the same (99.0M).
// Interleaved launches to the four tiles in place (60 each): main-thread
// CPU 53.5 to 50.5 ms and the frame 66.8 to 64.3 ms at a load of 0.1-0.4,
// 52.4 to 51.9 and 63.5 to 64.1 ms at 6.7 (with the
// fontconfig answers below kept as well, 40 each, load 4: 60.9 to 58.5 ms,
// the frame 74.5 either way). This bench, interleaved with the build before
// (8 runs each, load 1.5-7.3): execToHomeTilesInPlace medians 66.1 ms (3.43x,
// 3.13-3.70x) before, 68.2 ms (3.54x, 2.83-4.15x) after, beside bare windows
// of 16.5-22.0 ms; no frame of tiles over each other. The saving is inside
// the spread of a run at these loads.
// Measured and left: fontconfig's answers kept for the process (the host
// defining FcConfigSubstitute and FcFontMatch in front of the library's,
// keyed by the whole pattern with its bindings, the configuration and the
// font sets), the font preload asking for the first frame's five other theme
// fonts (the icon font registered first: a font added changes what a match
// is made against). The main thread's engines found every answer:
// setupFontEngine 8.8M to 1.8M, main thread 99.0M to 92.0M, the same first
// frame pixel for pixel; but its CPU moved 47.8 to 47.3 and 48.0 to 48.6 ms
// and the frame 60.8 to 61.5 and 61.5 to 61.0 ms (40 and 60 launches each,
// load 1.5 and 6), and against the same build without the five fonts its
// blocked time was 1.3 ms longer (most likely Qt's font database lock,
// under which each engine is made and which the main thread's font look-ups
// take). The C
// library's locale read before any thread starts (its files are mapped one
// by one while the heap is faulted in) took 13 of the main thread's 46
// waits for the memory map's lock away, each some microseconds: nothing.
// Left: the loader and the kernel before main, and after it Qt's text work,
// whose engines, faces, glyphs and shaping are all per thread.
// The threads started before the first frame (one warm launch, each
// pthread_create with its caller): nine, all by the main thread: fontconfig's
// read and the heap's prefault at the start of main, the font database and
// the English table after the application object, the database worker (Qt's
// pool, DatabaseService.init), the session bus (QtKeychain's token read), and
// three helpers of the raster engine's own pool, started in the first paint
// for the market switch's inset glow (one fill, handed out in three parts and
// waited for). A start costs its creator 0.04-0.2 ms of CPU and 9 page
// faults (the stack's first pages, the thread-local storage copied into
// them); in one launch of three a start took 3.8-4.9 ms instead, the new
// thread running first on its creator's core. The English table's thread now
// paints the switch's track once after the table, so the raster engine's
// helpers are started there and the main thread's first paint hands the glow
// to threads already waiting: it starts six threads instead of nine. Main
// thread to the four tiles in place (callgrind as above): 100.56M to 100.45M
// instructions (the table's thread 9.1M to 10.5M, its first use of the raster
// engine); medians of 20 interleaved launches: page faults 1532 to 1513,
// run-queue wait 0.28 to 0.08 ms, CPU 44.3 to 44.0 ms. Interleaved launches
// to that frame (40-60 each, six rounds, order alternating, load 5.5-6.4),
// wall clock 64.8/67.3, 70.0/67.3, 63.1/59.6, 59.7/58.2, 57.2/56.8, 54.4/52.5
// ms (before/after), the main thread's CPU 53.5/55.3, 58.7/56.5, 52.6/48.8,
// 47.5/49.2, 45.8/44.5, 42.9/42.4 ms. This bench, interleaved with the build
// before (8 runs each, load 1.9-15): execToHomeTilesInPlace medians 58.9 ms
// (3.11x, 2.89-4.09x) before, 61.1 ms (3.36x, 2.98-3.91x) after, beside bare
// windows of 15-21 ms; no frame of tiles over each other. The saving is
// inside the spread of a run at these loads. Left: fontconfig's read and the
// font database could share a thread (the second only waits for the first),
// and the blueprint runtime's per-thread tables (8.7, 4 and 3.5 KB of App's
// 31 KB) would take about four pages of each start's nine faults to the heap.
// The main thread from main to the four tiles in place (callgrind as above,
// stripped copies, one warm launch each, threads apart): 72.8M instructions
// after main, 253 shapings of 64 texts (a breakpoint on HarfBuzz's shaping
// with the text and the engine). Texts of one look were measured once per
// widget and again for each use: a TextWidget's line for its hint and again
// to check it for an ellipsis, the data list's column titles for their widths
// and again by their cells' TextWidgets, the four tiles' titles and contract
// tags for their hints and again in each resize's elision, which lays the
// whole text out even where it fits. Widgets now share each text's advance
// per font (textAdvance, beside the chart's label sizes; GUI thread only,
// forgotten when the fonts change), and a tile's title or contract tag whose
// label is wider than its text's rounded width keeps the whole text without
// an elision: 253 shapings to 203. The market switch's glow cut three rings out of its track in the main
// thread's first paint (a path subtraction each, 0.86M): inset shadows' rings
// are now kept for every thread (each use a copy sharing no data, since a
// painted path keeps the paint engine's conversion in it), and the
// translation preload's thread, which paints the track ahead, cuts them
// first; that thread reads the shipped time zones first too (0.76M of the
// settings' read; the main thread asks for its first translation only after
// the database). A maximised tile's three window buttons, hidden at the first
// frame and each a tool button with a sheet of its own, are built when a tile
// is first maximised. After main 72.8M to 68.9M (5.4%): the main window's
// construction 27.3M to 26.1M, the show's polish and layout 17.3M to 16.1M,
// the first paint 22.4M to 21.1M, the start-up table's turns 3.1M to 2.3M;
// the preload thread 10.5M to 11.3M; before main 26.3M either way. The same
// first frame, pixel for pixel (the footer's clock aside). Interleaved
// launches to the four tiles in place (40 each, alternating, load 2-3): the
// main thread's CPU 64.0 to 60.7 and 60.0 to 58.1 ms, the frame 78.9 to 77.1
// and 77.2 to 75.8 ms (from the launcher's spawn). This bench, interleaved
// with the build before (8 runs each, load 2.6-12): execToHomeTilesInPlace
// medians 58.1 ms (3.24x, 2.68-3.89x) before, 58.8 ms (3.40x, 2.80-3.66x)
// after, beside bare windows of 15-22 ms; no frame of tiles over each other:
// 4M instructions are about 1.5 ms, inside a run's spread at these loads.
// What remains after main is mostly each text's first use, per thread: six
// font engines (12, 12 DemiBold, 14, 11, 13 and 10 px; each a fontconfig
// query, 8.8M together), 504 glyph loads (13.3M: 174 for advances, 330
// rendered, one per glyph and subpixel position) and the first shaping of
// each text; then the 296 shown widgets' construction, polish and layout.
// Still shaped more than once: QLabel lays each new look out three times for
// its first hint (27 shapings for 9 looks, KeptSizeLabel keeps the answers),
// and the painter shapes each drawn text again (91 draws), which drawing
// kept layouts would save only by placing the glyphs through another path.
// The style sheets' share of the main thread to the four tiles in place
// (callgrind as above, against the same launch with QWidget::setStyleSheet
// made a no-op by a preloaded definition): 3.3M of the 69.3M after main, 4.7%
// (the main window's construction 3.0M, its show 2.3M, its first paint 0.9M
// less with the sheets: scroll bars without theirs paint Fusion's wider ones).
// Setting the 13 sheets took 1.9M, the polish of the widgets under them at
// their first size hints and at the show most of the rest. Qt parses a sheet
// once per widget it is set on, its cache keyed by the widget and not by the
// text, so the strip's four tabs parsed four sheets and its two scroll buttons
// two. The tabs now take their looks from one sheet on their row, set before
// any tab exists (the lit tab picked by a property, set before its first
// polish), and the scroll buttons, like a maximised tile's three window
// buttons, from one sheet on a row of their own. After main 69.33M to 68.75M:
// the main window's construction 26.66M to 26.41M, its show 20.97M to 20.64M,
// the first paint 21.18M to 21.03M; the sheets' share 3.3M to 2.6M. The same
// first frame, pixel for pixel, in both languages (the footer's clock aside).
// What is left of the sheets is one widget each: the data list's two scroll
// bars (0.38M), the two search fields' editors (0.24M), the message badge
// (0.24M), the tools bar's scroll bar (0.20M), the tab row (0.18M), the
// board's empty label (0.07M); the bars' rounded handles, the badge's rounded
// fill and the editors' selection colours are what their sheets draw. This
// bench, interleaved with the build before (8 runs each, load 0.1-7.6):
// execToHomeTilesInPlace medians 64.2 ms (3.27x, 3.02-3.98x) before, 63.9 ms
// (3.13x, 2.83-3.26x) after, beside bare windows of 15.6-21.6 ms; no frame of
// tiles over each other. 0.6M instructions are about 0.2 ms, inside a run's
// spread.
// The chart widget's construction and the data list's (callgrind as above,
// main thread, inclusive): the chart widget 10.4M of the 68.9M after main (the
// tools bar 6.3M, the board 2.8M, the strip 1.1M), the data list 5.1M (its tab
// bar's titles 3.7M, the table 0.9M). Nearly all of the tools bar's is the
// interval button's label, the launch's first text in 12 px: 3.35M, its font
// engine's first load (1.6M, fontconfig's query 1.5M of it) and the first
// shaping in that face (1.7M, its glyphs' loads 1.1M); the other 18 buttons
// cost 1.1M together. The data list's tab titles are likewise the first text
// in their font. Both would only move to the next text in those fonts (Qt
// keeps engines per thread). No SVG is parsed or drawn before the four tiles
// in place: an icon's bytes are read in a turn of the event loop after its
// widget is made, so the first frame shows each icon's empty box and the next
// frame draws the icons (30 distinct pictures: the tools bar's, the top bar's,
// the search fields', the resource tree's and the footer's). Every paint of an
// SVG icon parsed its document and rendered it again (QSvgRenderer per paint,
// 0.19M apiece; a repaint of an icon's button repaints the icon). An icon's
// picture is now drawn once per document, size, colour and look and kept: to
// the eighth frame the main thread drew 68 icons for 13.2M, now 30 pictures
// for 6.8M and 38 kept ones for 0.14M; a repaint of a bar button's icon 0.19M
// to about 4k. Main thread to the four tiles in place 68.89M to 68.84M (the
// same work; the icons come after that frame). The same frames, pixel for
// pixel, in both languages (the footer's clock and the tiles' loading aside,
// which differ between two launches of one build). This bench, interleaved
// with the build before (8 runs each, load 1.1-25.9): execToHomeTilesInPlace
// medians 65.3 ms (3.34x, 2.96-3.69x) before, 67.1 ms (3.44x, 3.03-4.25x)
// after, beside bare windows of 16.4-22.0 ms; no frame of tiles over each
// other. Left: the icons' 30 pictures (6.8M) could be drawn on the preload
// thread ahead, as the icon font's glyphs are, for the frame that shows them.
// The main thread's file-system calls to the four tiles in place (strace of
// that thread from the preloaded probe's constructor to the frame, stacks
// from strace -k): 417 path calls (opens, stats, readlinks, access, mkdir,
// unlink, rmdir) of its 1579 system calls (888 are the event loop's eventfd
// writes). Ours among them: the database's start made the blueprint folder
// apart from its subfolders, a template compared with its copy looked the
// path up twice before opening it, and the sign-in restore read the
// preferences file twice; the folder is now made with its subfolders, the
// template compared through the open file and the preferences read once.
// The folders' write probes stay (the data folder probed five times on the
// main thread and once on the database worker, the base folder twice): each
// ask checks the folder still takes a file, so a folder that stops being
// writable sends the next file to the temporary folder. Remembering a folder
// once found writable took 6 of the launch's 8 probe files away and the main
// thread's path calls from 417 to 374, a few hundred microseconds of its CPU
// (getrusage of the thread at the frame, 20-30 interleaved launches, load
// 17-20: 36.2 to 34.9, 41.8 to 42.6 and 42.4 to 42.0 ms), inside the spread,
// and was not kept. What remains is Qt's and the loader's: QtKeychain's look
// for libsecret and libgnome-keyring (the loader's search through every
// library folder, about 126 failed opens and stats), the platform plugins'
// metadata (eight files, each path made canonical through a readlink per
// folder: 74 readlinks), every plugin folder and qt.conf looked for beside
// the executable as well, the C library's locale files (31), and the
// single-instance socket, which Qt makes in a private temporary folder for
// its owner-only access and then removes (rmdir 0.4-1.9 ms on this disk).
// The main thread's system calls from the preloaded probe's constructor to
// the four tiles in place (strace of one warm launch, with stacks): 47 mmap,
// 17 munmap, 8 mprotect, 6 clone3 and 151 openat. Six were thread starts,
// each an 8 MB stack mapped, its guard page protected and the clone, the
// creator also writing the new stack's first pages (its thread-local
// storage): fontconfig's read and the heap's faulting at the start of main,
// the font database and the English table after the application object, the
// database worker (Qt's pool, DatabaseService.init) and the session bus
// (QtKeychain's token read). The main thread now starts one preload thread
// (host/preload_thread.h), which starts the heap's faulting and the time
// zones' and English table's read beside it, reads fontconfig's
// configuration, and once the application object exists reads the font
// database, then paints the market switch's track (whose raster helpers it
// then starts): clone3 6 to 3, mmap 47 to 44, mprotect 8 to 5. A first try
// started the tables' thread from the preload thread after the application
// object, as the main thread had: a turn later, and in 4 of 10 launches the
// main thread parsed the time zones itself (a static local: whoever asks
// first builds it; uprobes on the parse); read from the start of main, they
// are ready in 10 of 10. The chart plug-in was loaded through QLibrary, which
// tries the file in a folder named after the CPU ("haswell/": a copy there
// is loaded in the named file's place) and the name with ".so" added before
// the file itself; it and the bundled modules are now opened by their exact
// file (moduleSymbol): openat 151 to 149-150 (in a small program QLibrary's
// resolve took 0.35-0.39 ms, dlopen 0.10-0.13). Main-thread page faults to
// the frame (getrusage of the thread, medians of 40 interleaved launches
// each, three rounds, load 14-19): 1500 to 1467, 1507 to 1479, 1500 to 1477
// (the new threads' first pages 50-59 to 32; the heap's first pages, which
// the main thread takes before the faulting reaches them, 1-2 to 1-64, the
// same with the faulting started from the main thread again: left);
// its instructions the same (callgrind as above, threads apart: 94.66M to
// 94.62M); its CPU 46.1 to 44.1, 42.5 to 43.4 and 40.7 to 41.0 ms, inside
// the spread. This bench, interleaved with the build before (8 runs each,
// load 2.0-10.2): execToHomeTilesInPlace medians 57.6 ms (3.37x, 2.95-3.97x)
// before (two more of its runs printed no rows; not seen again), 55.8 ms
// (3.09x, 2.86-3.55x) after, beside bare windows of 15.1-21.8 ms; no frame
// of tiles over each other. The saving is inside the spread of a run.
// What remains of those calls: 16 of the 17 munmaps are the platform plug-ins'
// metadata (Qt maps and unmaps each of the 8 files in platforms/ while it
// lists them) and the loader's cache, mapped and unmapped by each of
// QtKeychain's 8 failed opens (libsecret-1 and gnome-keyring, four names
// each, every one searched through the cache and the system folders: about
// 130 failed opens, 0.2-0.4 ms in a small program); the 12 MB block the
// heap's growth maps and frees is now freed before any other thread runs, so
// its unmapping interrupts no other core. The main thread's 444 page faults
// after the probe's constructor (perf, one launch): App's code 158, Qt's code
// 83 (Widgets 31, Gui 29, Core 23), fresh anonymous pages 47 (the new
// threads' stacks, written by their creator), its own stack 20, the loader's
// cache 8; App's data takes none after main (the relocations write all 74
// pages of its .data.rel.ro before it). App's 158 land in 158 of the 336
// 64 KB windows of its 21 MB of code (the kernel maps a window a fault), from
// 112 source files, the templates of the service locator and of the reactive
// values the most; the 2420 App functions run to the frame (callgrind, every
// thread) are 1.28 MB, 20 windows if laid out in their order of first use,
// which needs each function in a section of its own and a linker that takes
// an order (lld's symbol ordering file; GNU ld 2.40 has none): left. Also
// left: App's 554 lazy bindings and the terminal's 60 after main (LD_DEBUG=
// bindings, every thread), the offscreen plug-in's 351 at its load, and the
// 889 eventfd writes (glib's dispatcher, which QtKeychain's libsecret needs).
// The first paint's overdraw (main thread, callgrind from the repaint manager's
// paint to the four tiles in place: 21.14M instructions; a preloaded event
// filter summing each paint event's region): Qt already paints a parent's
// region minus its opaque children, and the widgets that fill a background by
// themselves (the pages, the lists, the tiles' empty views: 22 palette fills,
// 0.42M) are opaque, so those fills cover the 1.02M pixels of the window about
// once. What is painted twice: the main window's base colour, all of it (94.7k
// pixels) under the title bar and the footer, which fill their rects
// themselves; the positions' summary bar over the data list's fill (23k); the
// tile headers over their panels' rounded boxes and those over the page (4 x
// 15k each; the rounded corners show what lies beneath, so neither can be
// opaque). No fill is made before the paint (the offscreen image has no alpha,
// so the backing store clears nothing). Marking the title bar, the footer and
// the summary bar opaque (a preloaded trial) left the same first frame, pixel
// for pixel in both languages (the footer's clock aside), and took 118k pixels
// of solid fills and two paint events away: 21.14M to 21.15M instructions,
// launch to the four tiles in place 52.4 to 52.2 ms (30 launches each,
// interleaved, load 9): left. The paint is text: the glyphs' first rendering
// 8.75M (41%; per engine and thread, so nothing another thread draws ahead is
// reused), the rest of the text items 2.3M, shaping 1.8M; then the 1 px
// antialiased outlines of nine shapes 1.64M (the four tile panels' rounded
// boxes, outline and fill, 1.29M), the fills of paths and rects 1.5M (the
// palette fills' 0.42M among them). Drawing a tile's frame as cached corners
// and filled edges would save most of its 0.3M, but a corner drawn ahead onto a
// transparent image and then composited differs by one level from one blended
// directly onto the page (in all 80 sizes and colours tried), and the page
// beneath is not the panel's to know. This bench, runs at load 6.6-8.6:
// execToHomeTilesInPlace 56.5, 58.5, 52.7, 51.4 ms (2.79x, 2.87x, 3.34x, 3.47x)
// beside bare windows of 14.8-20.4 ms.
// The main thread from main to the four tiles in place, step by step (marks
// of the main thread's clock, its CPU time and its run-queue wait at each
// step, medians of 10-12 interleaved launches, load 4-9): main at 16-18 ms
// after the launch, the application object 3-9 ms later (2.4-3.5 of it CPU),
// the single instance 1.4, the host channels 0.3-5.5 (0.5 CPU), the
// start-up table 5.8-7.0, the main window's construction 7.5-9.7, its show
// 3.5-4.5, the first paint 5-6. In the table, DatabaseService.init 3.0-3.3
// ms: its first job reached the worker (a thread the main thread started
// there) 1.0-1.1 ms after the step began, the opening and the schema check
// took 1.0 and 0.2 there, then the main thread made the blueprint folders
// (0.2) and compared the templates (0.3); meanwhile the main thread ran
// QtKeychain's look for libsecret (the sign-in token's read, started just
// before). The host now starts, once this launch is the only instance,
// database.db's opening and its tables' check on a third thread of the
// preload thread's, waiting from the start of main for work handed to it
// (DatabaseService::openAhead; the thread beside, still reading the time
// zones and the English table, started it 6 ms too late): it is done by
// the time the step begins, and the worker takes the connection and what
// the check found, each failure raised where it was (the opening's by every
// job, the check's by init) and the data folder's notice added at the
// hand-over, after the settings' own. DatabaseService.init 2.98 to 1.94 ms
// and the table 5.80 to 4.37 ms in one round of 10 launches each, 0.2 and
// 0.7 ms less in another of 12. Launch to the four tiles in place (25
// interleaved launches each, twice, load 5.4-5.6): 55.5 to 54.7 and 50.7 to
// 52.4 ms, the main thread's CPU 45.8 to 42.9 and 39.7 to 41.5 ms. This bench,
// interleaved with the build before (10 runs each, load 2.7-8.4):
// execToHomeTilesInPlace medians 63.9 ms (3.09x, 2.79-3.37x) before, 66.5 ms
// (3.13x, 2.85-3.39x) after, beside bare windows of 17-22 ms: the 1-1.4 ms
// are inside a run's spread.
// The marks show the main thread off its core for 5-8 ms in one place or
// another between main and the host channels (the application object's
// construction, or the chart plug-in's load), its CPU time there 2.4-3.5
// ms of 3-12 ms: its mmaps, mprotects and munmaps (the platform plug-ins'
// metadata, the libraries it loads) waited for the memory map's lock, which
// the heap's faulting held for each 256 KB step of madvise's populating.
// Launches with that madvise made a no-op (a preloaded definition): the
// application object 11.7 to 3.3 ms, but 1.6k more faults on the main
// thread and the same frame; in 16 KB steps: 4.6 ms, 225 sleeps of the main
// thread instead of 42, the wait moved to the start-up table. The faulting
// now writes a zero over each page's first byte while that is zero (an
// atomic compare-and-swap; a byte not zero was written, so its page is in):
// a write fault takes only the heap mapping's own lock, and the main
// thread's mappings wait for none (pages the heap gave back meanwhile are
// left alone: the heap's end is read at every step). Interleaved launches
// with the probe's marks (14 each, load 2.1-2.3): the application object
// 10.6 to 5.5 ms, main to the four tiles in place 46.6 to 42.4 ms, the
// main thread's faults the same (a trial through a preloaded definition of
// madvise, in launches started by a shell). Launch to the four tiles in place against the build with
// the database opened ahead (20 interleaved launches each, twice, load
// 6.3-6.7): 55.1 to 50.0 and 57.1 to 54.4 ms, the main thread's voluntary
// sleeps 16 to 12 and 31 to 12. Main-thread instructions to that frame
// (callgrind as above, stripped copies, threads apart): 95.14M before both
// changes, 94.87M after (the opening's 1.6M now on its own thread); its
// system calls to that frame (strace, from the build folders) 2.95k either
// way. Both changes against the build before them (20 interleaved launches
// each, load 5): the four tiles in place 62.2 to 52.4 ms, the main thread's
// CPU 50.0 to 44.6 ms. This bench, interleaved with that build (10 runs each,
// load 0.2-6.2): execToHomeTilesInPlace medians 57.1 ms (3.14x, 2.86-3.42x)
// before, 50.2 ms (2.80x, 2.40-3.29x) after, beside bare windows of
// 15.2-21.1 ms; no frame of tiles over each other. Still above 3x in some
// runs: the main thread's own work after main (the main window's
// construction 7.5-9.7 ms, its show 3.5-4.5, the first paint 5-6, the
// start-up table 4-6) and, in the table, QtKeychain's look for libsecret,
// which runs in the event loop's turns on the main thread while the
// database's first job is answered.
// The main thread's time off its core from main to the four tiles in place
// (perf's scheduler switches on every core, with stacks; five launches each,
// load 2): asleep 1.7-7.8 ms (median 3.3), kept off by another thread 0-3.9.
// The single-instance check slept 0.34-0.35 ms in every launch and 6.6 ms in
// one: Qt's owner-only listen binds the socket in a private folder made for
// it, moves it out and removes the folder, and that rmdir waits for the disk
// (the file system discards the folder's freed block before it returns). The
// socket is now bound where it is named, its mode set on the socket before
// the bind (Linux gives the bound file the socket's mode less the umask), and
// handed to QLocalServer; whatever fails there takes Qt's way as before. The
// check 1.30 to 0.27 ms of wall clock, 0.89 to 0.26 ms of CPU (marks, medians
// of 16 interleaved launches each, load 1.9); the main thread asleep to the
// frame 3.3 to 2.0 ms (medians of the five; 1.1-2.5 after). This bench,
// interleaved with the build before (10 runs each, load 0.1-0.8):
// execToHomeTilesInPlace medians 53.0 ms (2.76x, 2.40-3.20x) before, 56.0 ms
// (2.83x, 2.52-2.99x) after, beside bare windows of 16.5-21.7 ms; no frame of
// tiles over each other: the 1 ms is inside a run's spread. What is left off
// the core: in the application object the preload thread, started at the
// start of main, ran first on the main thread's core in 3 of the 10 launches
// and kept the main thread off it for a tick (3.9-4.2 ms, until the balancer
// moved one of them) while other cores idled, and in 2 of the 10 setlocale's
// mapping of the locale files slept 1.6-2.6 ms in mmap; in the table,
// QtKeychain's wait in QDBusConnection::sessionBus (0.4-0.8 ms) and the event
// loop's polls for the database worker's answers (0.05-0.1 ms each). The host
// channels slept 0.02-0.05 ms in these launches.
#include "app/global.h"
#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "tests/support/task_runner.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/pages/main/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 9;
constexpr auto kFrameDeadline = std::chrono::seconds(30);

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// The folders and variables every launch shares.
QProcessEnvironment launchEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Offline: a request, if any were made, is refused at once.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        environment.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:9"));
    environment.remove(QStringLiteral("no_proxy"));
    environment.remove(QStringLiteral("NO_PROXY"));
    return environment;
}

struct Launch {
    double firstFrameMs = 0;
    QString window;
    QByteArray errors;
    // With tiles asked for: the first frame showing four home tiles in
    // their grid, and the frames before it that showed tiles over each other.
    double tilesFrameMs = 0;
    int tiles = 0;
    int overlappingFrames = 0;
};

// What a launch waits for: the first frame, or also the first frame that
// shows the home page's four tiles in place.
enum class Until { firstFrame, tilesInPlace };

// Starts the program and waits for the probe's lines; the process is
// killed afterwards.
std::optional<Launch> launchToFirstFrame(const QString &program, QProcessEnvironment environment,
                                         Until until = Until::firstFrame)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OMBRIX_FIRST_FRAME_PROBE));
    if (until == Until::tilesInPlace)
        environment.insert(QStringLiteral("OMBRIX_FIRST_FRAME_TILES"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = monotonicNs();
    process.start(program, {});
    static const QRegularExpression marker(QStringLiteral("ombrix-first-frame (\\d+) ([^\\n]*)\\n"));
    static const QRegularExpression tilesMarker(QStringLiteral("ombrix-tiles-frame (\\d+) (\\d+) (\\d+)\\n"));
    const auto sinceStart = [started](const QString &ns) { return double(ns.toLongLong() - started) / 1e6; };
    QByteArray errors;
    std::optional<Launch> launch;
    bool done = false;
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < std::chrono::milliseconds(kFrameDeadline).count()) {
        if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
            break;
        errors += process.readAllStandardError();
        const QString text = QString::fromLatin1(errors);
        const QRegularExpressionMatch match = marker.match(text);
        if (!launch && match.hasMatch())
            launch = Launch{sinceStart(match.captured(1)), match.captured(2), {}};
        const QRegularExpressionMatch tiles = tilesMarker.match(text);
        if (launch && tiles.hasMatch()) {
            launch->tilesFrameMs = sinceStart(tiles.captured(1));
            launch->tiles = tiles.captured(2).toInt();
            launch->overlappingFrames = tiles.captured(3).toInt();
        }
        done = launch && (until == Until::firstFrame || launch->tiles > 0);
    }
    process.kill();
    process.waitForFinished(5000);
    errors += process.readAllStandardError();
    if (!done) {
        std::fprintf(stderr, "%s: no %s; its output:\n%s\n", qPrintable(program),
                     until == Until::firstFrame ? "first frame" : "frame with four tiles in place", errors.constData());
        return std::nullopt;
    }
    launch->errors = errors;
    return launch;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Time-stamp counter ticks per second (the loader's statistics count them).
double tscHz()
{
    const qint64 startNs = monotonicNs();
    const unsigned long long startTicks = __rdtsc();
    while (monotonicNs() - startNs < 100'000'000) {}
    return double(__rdtsc() - startTicks) / (double(monotonicNs() - startNs) / 1e9);
}

// The dynamic loader's statistics of one launch, in milliseconds.
void reportLoader(const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    // The statistics print at the jump to main; the objects loaded before it
    // are the link maps the loader lists until then.
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics,files"));
    const std::optional<Launch> launch = launchToFirstFrame(QStringLiteral(OMBRIX_TERMINAL_BINARY), environment);
    if (!launch)
        return;
    const double hz = tscHz();
    const QString text = QString::fromLatin1(launch->errors);
    const auto cycles = [&text](const char *what) {
        const QRegularExpression pattern(QLatin1String(what) + QStringLiteral(":\\s*([\\d,]+) cycles"));
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1).remove(u',').toDouble() : 0.0;
    };
    const auto count = [&text](const char *what) {
        const QRegularExpression pattern(QLatin1String(what) + QStringLiteral(":\\s*([\\d,]+)"));
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1).remove(u',').toLongLong() : 0LL;
    };
    const QString beforeMain = text.left(text.indexOf(QStringLiteral("transferring control")));
    std::printf("dynamic loader (before main): %.1f ms total, relocation %.1f ms; %lld symbol lookups, %lld "
                "relocations from the cache or relative, %lld objects loaded\n",
                cycles("total startup time in dynamic loader") / hz * 1e3,
                cycles("time needed for relocation") / hz * 1e3, count("number of relocations"),
                count("number of relocations from cache") + count("number of relative relocations"),
                qint64(beforeMain.count(QStringLiteral("generating link map"))));
}

// The start-up table's rows timed one by one in this process, as
// Global::init runs them, then the main window's construction and first paint.
void reportInProcess()
{
    const StartupPlan plan = StartupPlan::standard();
    struct Row {
        QString name;
        double ms;
    };
    std::vector<Row> rows;
    QElapsedTimer timer;
    const auto timed = [&](const QString &name, const auto &run) {
        timer.start();
        run();
        rows.push_back({name, double(timer.nsecsElapsed()) / 1e6});
    };
    QElapsedTimer total;
    total.start();
    for (const auto *group : {&plan.infrastructure, &plan.services})
        for (const StartupPut &step : *group)
            if (step.put)
                timed(step.name, step.put);
    // A step awaited later, as Global::init runs it: its start, then what is
    // left of its wait where it is awaited.
    struct Waiting {
        const StartupInit *step;
        QCoro::Task<> task;
    };
    std::vector<Waiting> waiting;
    const auto awaitWaiting = [&](const QString *before) {
        for (Waiting &entry : waiting)
            if (!before || entry.step->awaitBefore == *before)
                timed(entry.step->name + QStringLiteral(" (rest)"),
                      [&entry] { testing_support::runTask(std::move(entry.task)); });
        std::erase_if(waiting,
                      [before](const Waiting &entry) { return !before || entry.step->awaitBefore == *before; });
    };
    for (const StartupInit &step : plan.inits) {
        awaitWaiting(&step.name);
        if (!step.run)
            continue;
        if (step.awaitBefore.isEmpty())
            timed(step.name, [&step] { testing_support::runTask(step.run()); });
        else
            timed(step.name + QStringLiteral(" (start)"), [&] { waiting.push_back({&step, step.run()}); });
    }
    awaitWaiting(nullptr);
    for (const StartupPut &step : plan.last)
        if (step.put)
            timed(step.name, step.put);
    const double tableMs = double(total.nsecsElapsed()) / 1e6;

    timer.start();
    Translation::ensureRegistered();
    buildLumtraTheme().apply();
    auto *window = new MainWindow;
    const double constructMs = double(timer.nsecsElapsed()) / 1e6;
    bool painted = false;
    window->runAfterFirstFrame([&painted] { painted = true; });
    timer.start();
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (!painted && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double paintMs = double(timer.nsecsElapsed()) / 1e6;

    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.ms > b.ms; });
    std::printf("start-up table: %.1f ms over %zu rows; the slowest:\n", tableMs, rows.size());
    for (size_t i = 0; i < std::min<size_t>(rows.size(), 8); ++i)
        std::printf("  %-40s %7.2f ms\n", qPrintable(rows[i].name), rows[i].ms);
    std::printf("main window: construction (with translations and theme) %.1f ms, show to first frame %.1f ms%s\n",
                constructMs, paintMs, painted ? "" : " (no frame within 10 s)");
    delete window;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *folder : {"/.config", "/.local/share", "/.cache", "/runtime"})
        QDir().mkpath(home.path() + QLatin1String(folder));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QProcessEnvironment environment = launchEnvironment(home.path());

    // Warm: the first launch makes the data folder and fills the page cache.
    if (!launchToFirstFrame(QStringLiteral(OMBRIX_TERMINAL_BINARY), environment)
        || !launchToFirstFrame(QStringLiteral(OMBRIX_BARE_WINDOW_BINARY), environment)
        || !launchToFirstFrame(QStringLiteral(OMBRIX_LINKED_BARE_WINDOW_BINARY), environment))
        return 1;
    std::vector<double> terminal, bare, linkedBare, tiles;
    QString terminalWindow;
    int overlappingFrames = 0;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Launch> a = launchToFirstFrame(QStringLiteral(OMBRIX_BARE_WINDOW_BINARY), environment);
        const std::optional<Launch> b = launchToFirstFrame(QStringLiteral(OMBRIX_TERMINAL_BINARY), environment,
                                                           Until::tilesInPlace);
        const std::optional<Launch> c = launchToFirstFrame(QStringLiteral(OMBRIX_LINKED_BARE_WINDOW_BINARY),
                                                           environment);
        if (!a || !b || !c)
            return 1;
        bare.push_back(a->firstFrameMs);
        linkedBare.push_back(c->firstFrameMs);
        terminal.push_back(b->firstFrameMs);
        tiles.push_back(b->tilesFrameMs);
        overlappingFrames += b->overlappingFrames;
        terminalWindow = b->window;
    }
    std::printf("launch to first frame, median of %d (min):\n", kRuns);
    std::printf("  terminal (window \"%s\")   %7.1f ms (%.1f)\n", qPrintable(terminalWindow), median(terminal),
                *std::min_element(terminal.begin(), terminal.end()));
    std::printf("  bare Qt window               %7.1f ms (%.1f)\n", median(bare),
                *std::min_element(bare.begin(), bare.end()));
    std::printf("  terminal minus bare          %7.1f ms; goal: terminal under 300 ms\n",
                median(terminal) - median(bare));
    // Launch to the first frame that shows the home page's four tiles in
    // their grid, beside the bare window's first frame of the same runs;
    // goal: under 300 ms and at most 3x the bare window, with no frame of
    // tiles lying over each other before it.
    std::printf("%-28s ms=%.1f\n", "bareWindowFirstFrame", median(bare));
    std::printf("%-28s ms=%.1f vs_bare=%.2f overlapping_frames=%d\n", "execToHomeTilesInPlace", median(tiles),
                median(tiles) / median(bare), overlappingFrames);
    // The bare window again with the terminal's libraries loaded: the part of
    // the row above that the loader and the libraries take before main.
    std::printf("%-28s ms=%.1f vs_bare=%.2f\n", "bareWindowTerminalLibraries", median(linkedBare),
                median(linkedBare) / median(bare));
    reportLoader(environment);

    // The same folders for this process: the rows read the warm data folder.
    for (const QString &name : environment.keys())
        if (name != u"LD_PRELOAD")
            qputenv(name.toLocal8Bit().constData(), environment.value(name).toLocal8Bit());
    // The terminal's own name: the same data folder, not a fresh one.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("app.ombrix.terminal"));
    QApplication app(argc, argv);
    reportInProcess();
    // The services go while the application and the channels they leave still exist.
    ServiceLocator::instance().reset();
    return 0;
}
