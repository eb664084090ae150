// Backtest replay throughput: each built-in template compiled and replayed in
// process through the replay core (no worker, no progress delay) over the
// same deterministic candles, in bars per second, once with a chart watching
// (the scene built every bar) and once without (chartWatching false, the
// backtest's path when no chart shows it). Two hand-written loops go first
// as baselines: a simple moving-average cross, and the trend template's rule
// (EMA21 and EMA55 over the same 240-bar windows as the template's candle
// node, evaluated every bar, entries and exits on 15-minute closes, filled at
// the next bar's open with the template's fee), so "x_slower_than_loop" shows
// what the blueprint runtime costs per bar. The bar count is the argument:
// 10k and 100k (and 1M with OMBRIX_BENCH_LONG=1) to show whether a bar's cost
// grows with the bars before it.
//
// The "window/<template>/<candles>/hidden|watching" rows start where the
// backtest window starts: the run driver's runBacktestReplay with a candle
// source serving the same candles by pages (cached on disk as the window's
// are), the replay on its worker thread with replay control and progress
// merged on this thread's event loop, the chart reported off or on screen.
// Each row runs twice in one process, the second time from the page cache:
// "candles_per_second" is the second run's candles per second of process CPU
// time (every thread), "peak_rss_mb" the highest resident memory of either
// run and "second_run_peak_rss_mb" the second's alone (the mark reset before
// each), so a run that leaves memory behind shows. 10k, 100k and 1M candles:
// equal rates show a run costs nothing that does not grow with its candles.
// The end prints each template's rates.
//
// Where a window run's CPU goes (100k candles, instructions counted with
// callgrind, chart watching): trend, about 2.1 times the instructions of the
// same run hidden (the process 3,181 million for the row's two runs, some
// 15.9 k a candle, 3,740 million before the order-plot templates kept their
// outputs, the chart nodes' plans found their evaluators and ports and the
// scene's memos took the initial-exec model, see below, 3,752 million
// before the position node's kernel, 3,829 million before the run's end
// left out of the worker's document what its messages carried, see below,
// 3,903 million
// before the hidden bar's kernel chains, 4,208 million before the chart
// nodes' dispatch, port
// reads and bar clock below were made cheaper, 4,784 million before the
// fill's band travelled as how it changed, 5,599 million before a plot's
// points travelled as times
// and values, see below, 5,856 million before the frees below met the points
// made; 10k: 538 million, 26.9 k, 595 before the order-plot templates
// and the rest below, 596 before the position node's kernel, 675 before the run's end below, 714
// before the chart nodes' part; totals move by a few in a
// hundred with how the threads meet in the allocator, so compare the
// ticks' and the flush's own counts, run with --fair-sched=yes); the
// replay worker seven eighths of the process: the bar's ticks without the
// chart nodes two fifths of the run (the plotted EMAs every bar, the
// table's ADX on each 15-minute close), the chart nodes (plots, fill,
// plotchar, table, order plots) some 3.6 k a candle in their evaluators
// (see below), 5.1 k with the order plots' and their dispatch before, 6.4 k
// before that (a plot about 1,210 instructions a bar, 1,385 before, where the
// scene stands as its last bar left it: its port read some 175, 300 before
// a published number was taken as telling the port connected and the
// number read where its connection found it last, the bar clock some 195,
// 230 before it read the kept timeline in place instead of copying it and
// its memos were one thread-local object (its keys' stamps read by their
// places, its timeline taken as found while the state's caches stand),
// its held points, the scene's journal and the trails found while the
// caches stand, its cursor read and written by its place while no one
// else wrote it; the fill 830, 930 before, two fifths of it the checks
// that its two ports' one source each hands out the outputs map the refs
// were read from before, a port's connections told apart by their last
// character first (its ports "plot1" and "plot2"); the two plotchars about
// 570 together, most of it the condition's read, which its place saves
// some 10 of 185: the rest is the walk over its two connections; the
// table 3,100 a 15-minute close, 8,000 before its three values were read
// as the numbers their sources published (a number or boolean as itself,
// an indicator's number under "value" as that number, which its map shows
// as) instead of out of their outputs maps, made for each read; the three
// order-plot templates 260 together, 500 before each was found among the
// last few asked by its strings' data instead of in the table by id; the
// builder's finding of the eight nodes' evaluators some 540, 1,020 before
// its ring of the last 64 answers walked only the entries made, not the
// empty ones after a template's nine), writing the held points and bands into the
// scene when it is read a sixth before the plots' points stayed out of it (a point is two small CBOR maps, about
// 1,700 instructions with its share of an anchor: the copy of the point's
// prototype and its two writes some 860, nearly all of it the copy's two
// allocations, which are as few as a map of its own takes; the anchor made
// once per time, some 660, and found again by the second plot and the fill
// among the flush's own; a band's point some 900; appending each and
// trimming the list's head some 300 more, Qt's own), the progress payloads
// a thirtieth (capped lists and bands
// find where their new items start by halves, the tails copied item by
// item, a third of a message's cost at 10k; a list that travels whole, as
// the table's rows, and a capped list's newest item are told from what was
// sent by walking both and writing as JSON only the plain values that
// differ, so a message costs the worker some 280 thousand instructions at
// 10k and a million at 100k), on the caller's thread folding them some
// 1,950 a candle (per item a capped list drops, taking it out to hand back
// about 250, appending a new one about 230), and the worker freeing what
// the fold handed back some 1,350 (about 450 an item: the point's map and
// entries and, one time in three, its anchor's). A watched run frees them
// as its next message's points are made, one item before each point, so a
// point's two blocks are those the item just left in the thread's cache of
// small blocks: freed in one burst between slices and the points made in
// another, nearly every allocation went to the heap's bins, which bars'
// larger blocks had merged meanwhile (malloc and free 12 in a hundred of
// the process, an allocation some 210 instructions; now malloc 201 million
// instructions, 453 before, free 245, 284 before; timed, medians of 26
// interleaved rounds at a load of 8 to 16 on 15 cores, 228k candles/s
// against 223k, the rounds swinging by a fifth; one item let go of also
// before each new anchor, or after each point instead of before, measured
// the same; a new point written over a spent one of its keys and colour
// made nine in ten points allocate nothing, but telling a spent point's
// keys and colour alike cost more than it saved, 5,944 million). No
// flush at 100k makes a point its list drops unsent: a message's thousand
// bars fit the 6,000 a list keeps; a flush of more than that makes only
// the newest 6,000. A plot's points are no longer made as maps on the
// worker: they wait beside the scene as times and values (the node's
// document lags them while no payload reads its layer, flushed whole for any
// other reader), each progress message hands over the new ones as they are,
// and the run driver keeps them beside its state and makes their maps when
// the window, the chart or the finished run reads the scene (here once, at
// the end: the worker's document and the driver's scene each make a plot's
// newest 6,000 then, some 36 million instructions a run together). The
// worker's flush for a message went from 1,149 million to 518 million for
// the row (the plots' points 731 million of it before), now nearly all the
// fill's band (490 million, 386 before: its anchors were the ones the plots'
// points had just made, each now its own, some 540 a point), the caller's
// fold from 402 million to 192 million (mostly the band's patch), the
// payload from 206 million to 88 million; timed, medians of twelve rounds
// in turns at a load of 6.5 to 7.4 on 15 cores, 233k candles/s against 207k
// (ahead in eleven rounds; ten rounds at a load of 19 to 20, 226k against
// 194k). A 10k row gains little (the process: trend 744 to 738 million,
// range 2,660 to 2,616, breakout 2,748 to 2,688, martingale 1,452 to 1,406):
// the plots' newest 6,000 made twice at the end are nearly as many maps as
// its bars made before;
// the band (some 3 k a candle: made on the worker 2,450, patched into the
// caller's scene 600) is now redone on the worker from the plots' trails
// on a mirror of times and values, made once from the node, and travels
// as how it changed: the times of the receiver's points it keeps (a redo
// may cut its tail as well as a plot drop its head) and the new points
// after them, the node's document and the run driver's scene taking the
// changes joined into one when read (here once, at the end). The worker's
// flush for a message went from 518 million to 101 million for the row
// (the redo on the mirror 48 million, joining what the document lags 17
// million), the caller's fold from 192 million to 93 million, malloc and
// free from 277 million to 176 million; timed, medians of twelve rounds in
// turns at a load of 17.7 to 19 on 15 cores, 287k candles/s against 245k
// (ahead in eleven rounds); 10k, the process: trend 741 to 718 million,
// range 2,324 to 2,303, breakout 2,384 to 2,359. What is left beyond the
// hidden row is mostly the chart nodes' ticks (some 5 k a candle, see above);
// range, breakout and martingale (100k, both threads, instructions a candle
// beyond the same run hidden, flat from 10k to 100k): about 125 k, 128 k and
// 61 k before the marks, the ADX and the chart builder's look-up below were
// made cheaper (10k: range 120.5 k, now 106.1 k; breakout 122.8 k, now
// 107.8 k). On the worker the chart
// nodes make half of it or more (range: the hidden text that marks every bar
// a seventh, a sixth before its mark was made cheaper, levels and plots a
// tenth each, shapes a twentieth; breakout: levels, plots and shapes a tenth
// each, the fills' order plots a twentieth; martingale: levels a seventh,
// hlines and plots a twelfth each), none of it one large part: a level's or a
// text's bar is some twenty lookups and map writes of a few hundred
// instructions each (its kept setup, the bar clock, a held write's checks, a
// mark's place in the index of items by bar time); the ADX a tenth for range
// and breakout (an eighth before its moves were kept), worked out over its
// window on every bar because the hidden ADX plot draws a point each bar (the
// run alone reads it on event bars), so it stays while the scene keeps those
// points: a window moved on by up to 64 bars takes its moves from the last
// window's but its newest (the three price lists compared to the bit, a
// memcmp each, so the moves are the same arithmetic), some 11 k instructions
// a watched bar, 14.2 k before, nearly all of it now Wilder's sums, which
// start at the window's first move and so share nothing with the last bar's
// (a hidden 10k row's ADX on the 15-minute closes 15.6 million, 18.9 million
// before); the held points and bands written into the scene a twelfth, the
// progress payloads a thirtieth, and on the caller's thread the fold a
// fifteenth (most of it patching capped lists, a third the allocator freeing
// what they drop, which varies from run to run). The ADX over a candle
// node's columns (windows of buffers written ahead and noted, as the EMAs'
// below) now works out, where its asks come a fixed number of bars apart
// (every bar watched, each 15-minute close for the trend's table), the
// windows of its next asks beside the asked one, as far as the columns are
// written (two to four, as lanes of one 256-bit vector doing the same
// operations in the same order, so the same bits: tested against Wilder's
// loop with gaps, flat and nearly flat bars, infinities, negative zeros and
// windows shorter than the period), the others waiting for their asks; and
// a node's moves are kept along the columns' bars, whose written values
// stay, instead of per window, so a window moved on by any number of bars
// takes every move it shares with the last one asked. A pass of four
// windows some 10.8 k instructions, one window 8.9 k. 10k watching, the
// process: range 1,961 million, 2,107 before (its ADX 73.7 million, 219.0
// before), breakout 1,998, 2,144 before, trend 586, 595 before; hidden 10k:
// range 228.6, 238.1 before, breakout 271.7, 281.2 before (its ADX 6.3
// million, 15.6 before); trend watching 100k 3,652 million, 3,742 before (a
// candle 17,035 instructions, 17,485 before; the table's ADX 57 million,
// 145 before, 4,000 passes for 13,336 asks); grid, martingale and the trend
// hidden, which ask no ADX, as before (trend hidden 100k 1,530.4 million
// against 1,530.9). With four lanes or none and the moves kept per window,
// as before, a pass's span seldom met the last pass's within the 64 bars
// looked for (trend watching 100k 3,681 million, most passes' moves worked
// out afresh). Timed, the trend watching 100k row
// in turns against the build before, medians of 10 rounds at a load of 6.7
// to 7.6 on 15 cores, 348 k candles a second against 319 k (ahead in 7):
// more than the instructions, as the lanes' divisions overlap where one
// window's Wilder sums wait on each other's (with the series search below,
// 10 rounds at a load of 5.9 to 6.7, 335 k against 325 k, ahead in 6); range
// watching 100k, medians of 6 rounds at a load of 4.6 to 8.5, 47.9 k against
// 37.7 k (ahead in 5). A bar's clock is worked out
// once a bar and kept while the bar's index, symbol keys and timeline stay,
// and a mark meets no other's items unless the index holds some at its bar.
// Range's text, a mark every bar, is some 16.7 k instructions a bar (10k,
// callgrind; 21 k before): writing the mark 10.5 k of it (placing it
// among the node's items and the index of items by bar time 3.5 k, 4.2 k
// before the index kept its items' times, so trimming the head reads no
// item's anchor; the item's map 2.3 k; the stacking look-up 0.9 k, 1.3 k
// before the anchor's time was read once; a held mark takes the index
// entry its last held write left, told by the held list's stamp, where the
// index's check of the list's ends took 2.1 k), the node's "text" output
// 1.2 k (the label written into a kept two-key map; 2.5 k when the write's
// passthrough grew by a key, and a bar that draws nothing hands out a kept
// output: breakout's text, never drawn, 1.1 k a bar, 3.9 k before) and its
// label's number 1.4 k. An item's optional keys (a shape's placement and
// slot) go into a kept map of all its keys, filled in place, instead of
// growing the map a key at a time (breakout's shapes 10.0 k a bar, 11.2 k
// before). A keyed map costs 300 less since it makes its copy its own once,
// not once per value it writes (range watching 10k, the whole process:
// 2,850 million instructions, 2,865 before; with the above 2,501 million,
// 2,659 before, and breakout 2,590, 2,747 before; hidden 245 and 288
// million, 249 and 292 before). The chart builder finds a node's evaluator
// among the last 64 it answered: with 16, fewer than range's and breakout's
// some 25 chart nodes, no bar found one where the last had left it, and
// each was looked up by its id again (range 2,368 million, breakout 2,445,
// some 6.6 k and 7.3 k instructions a candle fewer). Timed, medians of
// interleaved rounds of the 100k rows against the build before on 15
// cores: the marks and the ADX, 14 rounds at a load of 2.5 to 12, range
// 36.0 k candles a second against 32.9 k, breakout 37.2 k against 36.7 k
// (less than the rounds, which swing by a fifth, resolve); with the
// builder's look-up too, 7 rounds at a load of 1.1 to 1.8, range 40.9 k
// against 35.3 k, breakout 41.0 k against 37.1 k. What is left is spread
// thinly over the chart nodes, the held writes' flush and the progress
// messages. With the rings walking only their entries made, the chart
// nodes' published reads and the bar clock above (10k, the process):
// range 2,249 million, 2,300 before; breakout 2,307, 2,358 before;
// martingale 1,267, 1,296 before; trend 100k, timed, medians of twelve
// rounds in turns at a load of 3.9 to 4.8 on 15 cores, 304 k candles a
// second against 279 k (ahead in eight, the rounds between 160 k and
// 340 k). An order-plot template into which nothing leads (trend's three)
// keeps its outputs in its slot from bar to bar while a chart watches, as a
// risk node does: they follow from its type and parameters and it draws
// nothing (a chart shown or hidden, other texts or another plan drop them),
// so no bar makes its inputs map (some 190 instructions each), finds its
// evaluator or asks the ring of the last templates (some 90), or drives its
// working step: trend 100k watching, a candle (a 100k row's two runs less a
// 10k row's, over the 180k candles between) 17,473 instructions to 15,593
// (the row 3,740 million to 3,363, the 10k row 594.9 to 556.8). A chart
// node's plan finds its evaluator once and resolves the ports that
// evaluator reads every bar to their connections (the plots' value and
// colour, the fills' refs and colour, the plotchars' condition and shape):
// the view's reads of them by name (plainValue 372 instructions a candle,
// publishedNumber 248, connected 195) are the resolved reads' 298, and the
// builder's ring of evaluators (545) a check of the preparation's type
// (152): 15,593 to 14,895 (the row 3,224 million). The scene's per-thread
// memos (the rings, the journal, the held points and bands, the bar clock,
// the anchors) take the initial-exec model: __tls_get_addr made 270
// instructions a candle besides its calls, now 3.5 (14,895 to 14,730); with
// a fill that tells its refs' ports by their names as written (no lengths
// counted each bar), 14,684 (the row 3,181 million, the 10k row 537.7
// million); the hidden row stays 7,121. 10k watching, the process: range
// 2,107 million to 2,011, breakout 2,145 to 2,044, martingale 1,185 to
// 1,103. Timed, the trend 100k row in turns against the build before,
// medians of 12 rounds at a load of 9.7 to 11.1 on 15 cores, 370 k candles
// a second against 343 k (ahead in 10, the rounds between 251 k and 417 k),
// and of 12 more at a load of 7.2 to 7.8, 359 k against 234 k (ahead in all
// 12; the build before's rounds between 166 k and 339 k, these between
// 247 k and 400 k).
// Of a watched trend candle the chart nodes' evaluators are now some 3.6 k
// (the two plots 2.1 k, each its bar clock 180, held points 115, cursor
// write 100 and scene mark 70 beside its own 340; the fill 740; the two
// plotchars 330; the table 160), their working steps' driving some 120
// each. A plan's plots and fill now keep their held writes through their
// node's preparation (each run prepares its own, and only the service owning
// it runs its nodes), found there while the state's caches stand: a state
// holds its caches' objects while their stamp stays, and a node's held
// writes, once made, stay in theirs; none found is not kept, as they are
// made without moving the stamp. A bar no longer finds them by the node's id
// in the thread's table (some 115 instructions a plot, 95 the fill, most of
// it the table's find), and a plot's held cursor is written by its place as
// the integer it is (100 to 65). The two plots 2,100 instructions a candle
// to 1,815, the fill 800 to 705 (10k, callgrind); trend 100k watching, a
// candle 13,762 to 13,393 (the row 2,996.7 million to 2,922.5, the 10k row
// 519.5 to 511.8; the held writes alone 13,458, the row 2,935.9); 10k
// watching, the process: range 1,855.4 million to 1,838.3, breakout 1,886.8
// to 1,868.7, martingale 1,091.6 to 1,083.0; the hidden rows build no scene
// and stay as they were. The bar clock reads a new bar's index by the place
// its stamp was just read at, not by the key (some 75 instructions a bar to
// 40): trend 100k watching a candle 13,354 (the row 2,915.2 million, the 10k
// row 511.4), range 10k 1,837.7, breakout 1,867.1, martingale 1,082.4. Timed
// without that read, the trend 100k row in turns against the build before,
// medians of 12 rounds at a load of 1.1 to 7.3 on 15 cores, 376 k candles a
// second against 322 k (ahead in 7, the rounds between 213 k and 420 k: far
// more swing than 2.5 in a hundred fewer instructions can show; the held
// writes alone, 10 rounds at a load of 14 to 15, 307 k against 283 k, ahead
// in 6); with it, 12 rounds at a load of 0.7 to 1.0, 392 k against 370 k
// (ahead in 8, the rounds between 250 k and 433 k), and 10 rounds at a load
// of 2.3 to 2.8 before them, 267 k against 322 k (ahead in 3, the rounds
// between 182 k and 403 k). What is left of a plot's bar is its bar clock
// (some 165: the three keys' stamps by their places, the kept timeline and
// its watch, read every bar, as anything may write them between nodes), the
// port read 180, the checks that the bar finds all as the last one left it
// (the scene's mark 55, the trails 35) and its own 330.
// Range and breakout watching send a run's
// hundred progress messages as every template does; their "waits" beyond
// those were (range 100k some 8,000 to 11,000 a run, breakout 2,000 to
// 3,000), as context switches sampled with their stacks showed, nearly all
// the caller's thread waiting for the allocator's lock in free() while the
// fold dropped a capped list's oldest items: items the worker made in its
// own arena, whose lock the worker takes for each allocation it makes
// meanwhile. The fold now takes them out whole and hands them back to the
// worker (the progress message's leftovers), which frees them between its
// slices of bars, and so does a list or map a patch replaces whole (most
// of breakout's waits): range 100k waits some 500 to 900 a run (4,800 to
// 10,000 before), breakout some 640 (1,600 to 1,900), trend some 175 as
// before. Folding range 10k costs the caller some 35 M instructions less
// and the worker's frees as many more (the process: 2,793 to 2,797 M).
// Breakout and martingale hidden spend most beyond the bar on their orders
// (an intent every 38 and 73 bars): about 69 k instructions an intent for
// breakout, a fifth of its run (9,235 a candle, 1,847 million the row's
// two runs). Of an intent, the strategy node firing takes near half (its
// params read once per node; its intent, the extra of some twenty keys and
// its outputs made from maps kept per node with only the values that
// differ from its first order written, and the typed intent kept beside
// the map; releasing it through the plot references and risk rules, an
// eighth, the rules read apart once per set of descriptors the risk nodes
// hand out again), the simulated matching with the accounting a quarter (a
// quarter of that copying the extra's values with the fill and snapshot
// keys into a map of the layout seen before, the layout known by the shape
// the extra was made from), the order and position events a sixth,
// handing the intent from the outputs to the matcher a ninth and the debug
// frames' copy of the outcome a sixteenth, some 4,200 (8,400 when it
// looked for each kept key, those the outcome does not hold in all its
// keys: the matcher tells the layout of an outcome it made by the extra's
// container, and the kept keys' places in a layout are found once). An
// intent map its node made is read as the typed intent kept with it, told
// by the map's container (a write copies it first): no text made again and
// no key searched, and its extra holds no plot reference, so none of the
// three searches for one is made (a key a map does not hold costs a search
// of all its keys, some 1,300 instructions). Beyond its orders a
// hidden breakout bar is mostly its candle window (a tenth of the run) and
// the ADX (a tenth, 191 million instructions of 1,866 million in the row's
// two runs, 219 million before its moves were worked out in one pass and
// its averaging phases split): on each 15-minute close over the window's
// 260 candles, some 14,300 instructions, its moves about 20 each two at a
// time and Wilder's sums with the directional indices about 35 a move.
// Those sums start at the window's first move, so while the window moves
// nothing of the last close's ADX is the same arithmetic but its moves,
// now taken from the last close's window moved on by 15 bars. Hidden, a
// breakout candle takes some 1.4 times a trend candle's CPU time at only
// 7 in a hundred more instructions (8,440 against 7,910, a 100k row less a
// 10k row over the 180k candles between them; replayed in process on one
// thread, 9,290 against 8,790 and 800 k against 1,094 k candles a second,
// so it is not the two threads meeting): with two CPUs held, medians of
// ten rounds in turns at a load of 8 to 14, 558 k against 890 k, the
// worker 163 ms a run against 110 (CPU-clock samples; this machine counts
// no cycles or misses). The kernel takes under a fiftieth of either
// worker's time, and the same tick functions take 1.3 to 1.5 times as long per
// instruction in breakout (the prepass 0.166 ns an instruction against
// 0.113); Qt's and the C library's code, most of it the orders' maps, a
// quarter of breakout's worker against a twelfth of trend's. What
// instructions do not show is the caches: simulated with this CPU's
// 512 KiB second level (cachegrind), breakout misses it 1.9 million
// times more a run (0.9 million of them code: an intent every 38 bars
// runs the order path's code, which the bars between push out of the
// cache and which pushes out the tick's; the data spread thinly, the
// candle window, the ADX, the maps) and mispredicts 2.4 million more
// branches: some 50 cycles each for the misses and 15 for the branches,
// with the instructions, make the 53 ms. The caller's thread waited too:
// dropping the debug frames beyond the 1,200 it keeps (each a bar with
// an order, the intents made on the worker) freed the worker's
// allocations under its heap's lock: nearly all the waits beyond trend's
// (of the sampled switches waiting for that lock, 137 of 153 in dropping
// frames, 16 in a message's own end). Those frames' traces,
// intents, diagnostics and tables now go back to the worker with the
// fold's leftovers, and so does each message's list of results: breakout
// 100k waits 91 to 103 a run (101 to 316 before, trend about 100), 625 k
// candles a second against 562 k (medians of twelve rounds in turns, at a
// load of 15 to 16), its instructions as before (1,815.0 million the
// row's two runs, 1,812.8 million before). A
// hidden run builds no scene (a chart shown again has the bars so far
// replayed with it; one shown after the end has it built then). Hidden, the
// worker makes as many instructions as the in-process row (its ticks 94 in
// a hundred of it) and takes about as long (that row sends ten times the
// progress messages). The caller's thread makes 3.5 in a hundred of the
// instructions at 100k but takes about a tenth of the process CPU (clocks
// per thread, second runs): the cached pages read into the seed's columns
// some 3 ms (a hundred files opened, read and decoded; a page's rows are
// read where its bytes hold them and written through the columns' storage,
// made their own once, instead of through a list of candles made per page
// and a column's detach check per value: the caller's thread 13.5 million
// instructions fewer a 100k run, some 135 a cached candle, 1.5 in a
// hundred of the second run; timed in turns against the build before over
// 14 rounds of the 100k hidden row at a load of 7.6 to 7.8, the medians
// 890k and 889k candles a second, the rounds between 450k and 985k: less
// than the rates resolve, the best four rounds 970k against 948k), the hundred progress
// messages folded some 4.5 ms (some 80 thousand instructions each at well
// under one a cycle: the thread wakes cold for each; the debug frames'
// snapshot a third of them, two fifths before its three prefixes were taken
// in one walk over the state's keys) and the wake-ups with the event loop's
// turns around them some 2 ms. A page the run touches for the first time
// costs the kernel about a microsecond ("page_faults"): the seed's columns
// (40 bytes a candle) take the storage of the last run's, and the OHLCV
// bundle's zero volumes on the worker (8 bytes a candle; a bundle in the
// base timeframe keeps no close times, which nothing reads there) are most
// of what is left: 100k about 415 a run, 1M 2,150 (610 and 4,100 with the
// close times, 2,760 and 13,900 when the candles came as a list of candles
// first and the columns were made afresh). Every progress message wakes
// the caller's thread ("waits"); where the scheduler wakes it on the
// worker's CPU it preempts the worker (about one involuntary switch of the
// worker a message): with both threads held to one CPU the worker's 100k
// took 180 to 215 ms, held to two 107 to 132, so the row's rate swings with
// where the two threads run as well as with the machine's load. A hidden
// trend candle is about 6,376
// instructions of the process (a 100k row's two runs less a 10k row's, over
// the 180k candles between them, of which only the second run reads its
// pages from the cache; 6,612 before the EMAs' kept products, the
// conditions' call, the crosses' number writes and the newest steps'
// release at the end of these notes, 6,670 before a published scalar's place was told
// by its publisher's names stamp at the end of these notes, 6,890 before
// the run kept its tick from bar to bar
// below, 6,920 before the run driver's page reads at the end of these
// notes, 7,125 before the candle node's kernel below, 7,195
// before the position node's kernel;
// 7,575 before the kernel chains, the kept result and the selector's
// kernel below, the worker 7,235 then, some 6,855 before the position's;
// 7,700 before a prepass order's kernel steps kept
// their calls, see below, the worker 7,360 then, the caller 340, a third
// of it this bench's own candle source on the first run (its sine waves and
// pages), the driver's candle columns some 55 with their zeroing, the
// cached pages' rows 18 and the seed's series 23, 46 before they were looked
// through for plain values several at a time, when the caller made 365;
// 7,840 before the lists worked out from the kept slots were told by the
// kept set itself, the worker 7,480 then (the row's two runs 1,645 million
// against 1,673; timed in turns against the build before over 17 rounds of
// the 100k hidden row at a load of 5.7 to 6.5, the medians 851k and 770k
// candles a second, the rounds between 396k and 1.03M: far more swing than
// 1.8 in a hundred fewer instructions can show); the caller 430 before the cached
// pages were read in place, when the process made 7,910; 8,260 before a
// condition that is a chain of
// comparisons, as all four of the template's are, was worked out link by
// link, some 160 instructions a condition, half of it its port reads,
// against 250 step by step; before a published scalar's held place was
// found by a branch instead of worked out both ways, 90 a bar over some
// fourteen scalars; and before the prepass's waiting marks were written
// over in place, 45), some 7,495
// of them the tick, spread thinly over some forty functions: the ten kernel
// steps and their kernels a third (a step's driving about 55
// instructions of it in the prepass's loop, its kernel's port reads, state
// writes and published scalars the rest: straight code of a hundred to 250
// instructions a kernel with no lookup left, each port read a place check
// and a load, a cross about 200 with its two state writes by place, a
// condition's chain of comparisons run link by link), the two EMAs
// over the candle window about 530 (the pair's twelve windows a call, a
// window's step one multiply and one add a period, 340 a bar, 480 when each
// window multiplied its own values; that loop unrolled by two made 570, and
// asking first the chain that gave a period's value last saved 3), the
// candle, position and symbol handlers a sixth (the candle node about 745 a
// bar: its window moved and handed over some 360, its series handed over
// again 160, its symbol taken as kept 65; the position about 415, a
// fifth of it publishing its numbers and handing out its map, its symbol
// taken as kept 65, its price on a bar with a position open some 85; the
// symbol selector 145), and the tick's own bookkeeping around the graph an eighth
// (entering the context some 125, its own keys' places checked against the
// layout stamp, ten instructions, once for the reads between writes; the
// result some 190; the release of the written slots about 285, nine
// instructions for each of the fifteen or so a bar and the unmade outputs
// some hold let go; the running statistics 230, on the bars with a position
// open; the lists worked out from the kept slots, the prepass's runs, the
// refreshes' runs and the intent looks, about 45 a bar, 150 while each was
// made again on each 15-minute close and the bar after, as the flow writes
// a kept slot and the next prepass keeps it again: a list is now told by
// the set of slots kept from before, a bit a slot, so the prepass order and
// the refresh runs made for a set are taken again when it comes back, and
// only the intent looks, whose marks move on those bars, are made again);
// what a bar reads of
// each prepass step, node run, kernel source and typed port sits in the
// first cache line or two of each, so a bar's data misses the first-level
// cache about 110 times (275 before that layout), while the code it runs is
// larger than the first-level instruction cache (about 360 misses a bar,
// simulated). A kernel step's driving, read instruction by instruction,
// was 68: moving on to it and its checks 9, its typed ports found 6 and
// cleared 7, the call's six arguments loaded and written 14 and the call 3,
// the outputs map's check 5, its slot marked written 24 (the write count,
// the slot's first write this tick appended to the list the release
// walks, the write's four fields), the flows' check 2. A prepass order's
// kernel steps now keep their calls, made when the order is bound to the
// tick's state, mode and typed ports, three addresses every tick of a run
// shares and each prepass compares, so the call is passed as it stands: the
// prepass's own loop 714 instructions a bar, 841 before (the row's two runs
// 1,620.0 million against 1,645.1; range and breakout hidden 10k, whose
// steps are mostly handlers', 243.4 and 286.1 million against 242.8 and
// 285.9, some ten a bar more for the check); timed, medians of 24 rounds in
// turns at a load of 22.6 to 25 on 15 cores, 948k candles a second against
// 933k (ahead in 15). What is left is as straight: an EMA step 159
// instructions beside its window (its series found by its place, its
// number written over in place, its slot marked), a cross 214 beside its
// two state writes of some 42 each (each port read by its place 35, its
// held entries checked against the state 25, each write's value made 20,
// the result published 25), none of it a lookup or a call that can go; a
// tenth fewer a candle takes fewer steps a bar, not leaner ones. The event
// flow's read of a port out of a node's outputs map, 0.4 times a bar, is
// 236 instructions a read, 138 of them the compare of the key at its
// remembered place (the key made a value, compared by the values' generic
// compare, let go): Qt 6.4's maps show a key's text only through such a
// value, and telling the map by its container while holding it would keep
// what its values share with the state shared past the release, so a
// rewrite in place would copy them. Fewer steps, then: a prepass order's
// runs of kernel steps whose sources run before them are joined into
// chains run as one step (trend's ten kernel steps a bar are one chain),
// the kernels called in turn with no check of the step's kind or sources
// between them, and the slot of a kernel that published numbers and truths
// alone, which holds nothing shared with the state, is marked written
// without being listed for the release (listed when anything else writes
// it again in the tick): the prepass loop 714 instructions a bar to 642,
// the release 249 to 149 (released from a list of the chains' own slots
// instead, it measured the same per slot, 7,501 a candle); the run keeps
// one result from bar to bar, each tick writing its result over it, its
// lists swapped only when either holds some (the result made and let go of
// 220 a bar, now 152; swapped always, 173); and the symbol selector, a
// handler step of some 285 a bar, has a kernel: while its last answer holds
// for the state and mode it publishes the symbol and hands its kept map
// over unmade, 128, once a kernel step with flows no longer made its map
// in the prepass, which the flows never read there (they read the map
// their own evaluation gives): with that map made, some 100 more, the
// kernel measured worse, 7,353 a candle against 7,337. The row's two runs
// 1,544.0 million instructions against 1,620.0; the 10k hidden rows, the
// process: trend 249.0 million against 256.7, range 239.3 against 243.0,
// breakout 282.2 against 286.2, grid 187.8 against 191.8, martingale 225.1
// against 228.8. Timed, the 100k hidden row in turns against the build
// before, medians of 14 rounds at a load of 0.8 to 1.2 on 15 cores, 538k
// candles a second against 489k (ahead in 8, the rounds between 337k and
// 939k), and of 12 rounds with both runs held to the same two CPUs at a
// load of 1.3 to 1.6, 800k against 750k (ahead in 8). The position node
// has a kernel too: the position of the symbol text its source published
// last (the very value, as the handler tells it), from the state's three
// entries read where their stamps moved, priced in a backtest by its closes
// at the bar through the tick's snapshot (which the kernel calls now point
// at beside the state, mode and typed ports), published and handed over
// unmade as the handler does; a symbol read anew, or an open position
// another mode or a backtest without closes prices, takes the handler. Its
// step some 430 instructions a bar (a flat position 330, an open one 530),
// against the handler's 400 and its working step's driving some 150. Only
// flat positions by the kernel, the open ones (half of trend's bars, four
// in five of martingale's) declined after the same reads, measured nothing
// (the row 1,543.1 million, martingale 10k 226.6 against 225.1): the kernel
// saves the driving, not the handler's reads. The row's two runs 1,530.4
// million against 1,544.8; the 10k hidden rows, the process: trend 247.8
// against 249.1, range 238.0 against 239.4, breakout 280.9 against 282.3,
// grid 186.8 against 188.0, martingale 224.3 against 225.1. Timed, the
// 100k hidden row in turns against the build before, medians of 10 rounds
// at a load of 5.6 on 15 cores, 970k candles a second against 794k (ahead
// in 7, the rounds between 437k and 1.06M: far more swing than a hundredth
// fewer instructions can show). The candle node has a kernel as well: in a
// backtest, while the window's keys stand as its handler last settled them
// (the symbol text its source published last, the very value; the interval
// values' stamps; the gateway's interval, which the kernel calls now hold
// beside the snapshot), the window is moved to the bar and published as
// the handler publishes it, in the prepass's kernel chain with no working
// step, call record or input view; anything else (a symbol read anew, an
// interval written, a window with no bars, a node fed its timeframe) takes
// the handler. Its kernel some 670 instructions a bar (its own checks about
// 100: the mode, the symbol's text, the interval stamps by their places,
// the gateway's interval; the window moved 360, published 140), against the
// handler's 745 and its working step's driving some 150; the prepass 4,765
// instructions a bar to 4,565. The row's two runs 1,488.9 million against
// 1,529.8; the 10k hidden rows, the process: trend 243.7 against 247.9,
// range 234.2 against 238.1, breakout 277.0 against 281.1, grid 182.8
// against 186.8, martingale 220.3 against 224.2. Timed, the 100k hidden
// row in turns against the build before, medians of 12 rounds with both
// runs held to the same two CPUs at a load of 19 to 21 on 15 cores, 979k
// candles a second against 930k (ahead in 7, the rounds between 455k and
// 1.06M); unpinned, 12 rounds at a load of 17, 900k against 944k (ahead in
// 6): the rounds swing by half, more than 2.9 in a hundred fewer
// instructions can show. A published series its reader does not find at
// its place is searched out of line, as a scalar or a text is, so the
// kernels' and the newest steps' inlined reads hold fewer values across the
// search: the condition chains 65.8 million instructions for the row's two
// runs, 69.3 before, the EMAs' newest steps 57.6, 63.6 before, the number
// expressions' kernel 39.8, 43.2 before; the row's two runs 1,517.6 million
// against 1,530.4 (a candle 7,062, 7,125 before), the 10k hidden rows: trend
// 246.5 against 247.9, range 228.5 against 228.6, breakout 271.5 against
// 271.7; watching, trend 100k 3,633.7 million against 3,652.2 (a candle
// 16,942, 17,035 before); timed, the hidden row in turns with both runs held
// to the same two CPUs, medians of 12 rounds at a load of 3.6 to 4.1, 951k
// candles a second either way. Inlining the condition chains into their
// kernels measured some 15 instructions a hidden candle fewer, not kept.
// A reader's place of a published scalar (a kernel's source, a formula's
// or a port reader's connection) is told by its publisher's names stamp: a
// number from one count of the process, taken anew whenever one of the
// publisher's places is given another name and for a copy or a moved one,
// so while the stamp the place was found under stands, the place names the
// port, and a read is the stamp's compare, the count's compare and the
// scalar's load. Before, the place held the publisher's text of the name
// and compared its data and size with the text at the place: a boolean
// kernel's read of a port 28 instructions, now 26; the condition chains
// 60.7 million instructions for the row's two runs, 65.8 before, the
// crosses 84.1 against 85.7. The row's two runs
// 1,428.2 million against 1,440.1 (a candle 6,615, 6,673 before); the 10k
// hidden rows, the process: trend 237.4 against 238.9, range 220.8 against
// 220.9, breakout 263.6 against 263.8, grid 178.7 against 179.2,
// martingale 216.1 against 216.5; watching, trend 100k 2,972.4 against
// 2,998.6 (a candle 13,640, 13,773 before). Timed, the hidden row in turns
// against the build before, medians of 20 rounds at a load of 3.6 to 5.2
// on 15 cores, 1,034k candles a second against 956k (ahead in 14, the
// rounds between 586k and 1.21M: far more swing than 0.9 in a hundred
// fewer instructions can show).
// A run keeps its tick from bar to bar: made at the first bar, in storage
// of its own, with the plan's prepared context resolved once for the run, and begun again each bar with only what a bar
// changes (its time, the chart watching, the texts revision, its write and
// waiting counts), ended as a tick's end does (the written slots released,
// the lists a result written over held let go of). Around the graphs a bar
// now costs some 670 instructions, 835 before: the prepared context's look
// and its shared pointer's counts, some 50, are gone, and the tick's making
// (110, the storage's prepare 32 of it), its dropping beside the release
// (35) and the call around it (130) are now its beginning again, some 95
// with the prepare; the result takes the trigger and the match from the
// tick's own instead of from copies moved into it, 30 fewer; what stays is
// the end 180 (the release 164), the result 178, entering the context 125
// (its keys' stamps, read every bar: anything may write the state between
// bars), the tick's own evaluation and matching around the graphs some 55
// and the matcher's share 40. The row's two runs 1,458.4 million
// against 1,488.9; the 10k hidden rows, the process: trend 240.4 against
// 243.6, range 231.2 against 234.0, breakout 274.0 against 277.0, grid
// 179.7 against 182.8, martingale 217.0 against 220.2; trend 10k watching
// 587.8 against 590.9. Timed, the 100k hidden row in turns against the
// build before, medians of 40 rounds with both runs held to the same two
// CPUs at a load of 3.8 to 5.4 on 15 cores, 866k candles a second against
// 840k (ahead in 24, the rounds between 446k and 1.18M); unpinned, 20
// rounds at a load of 3.3 to 3.5, 935k against 856k (ahead in 11): 2 in a
// hundred fewer instructions is far less than the rounds'
// swing. What every run
// costs whatever its candles (a 10k run's instructions less a tenth of a
// 100k run's, both threads, the second run of a row): about 7.3 million,
// some 730 a candle at 10k (9.7 million before a run took the graphs'
// lookup maps, the expressions' parsed programs and the plan's parameters
// from the last run of the same plan, and the fold told a message's keys
// by their place). On the worker 4.7 million: building the plan's prepared
// context on the worker's new thread 1.6 million (the node runs, prepass
// steps and node preparations, the expression nodes' a fifth; the lookup
// maps are the last run's while its plan and the catalog's schemas stay,
// and a program is parsed once per process), the ticks beyond what their
// candles cost 2.1 million (what the first bars make and later ones keep,
// and the events the first candles bring more often than later ones), the
// hundred progress payloads half a million and the runtime service's
// ending a fifth of a million. On the caller's thread 2.3 million: the
// hundred progress messages folded in 1.7 million (their keys compared
// with those of the message before at the same place, the summary read
// through prepared keys; the debug frames' snapshots a fifth, the status
// line a sixth), the run's set-up the rest (the plan, its parameters and
// its compile 2.8 million are kept from the last run of the same
// blueprint). The prepared context itself cannot be kept from run to run
// as it is: beside the plan's own layout it and its node preparations hold
// some forty memos a run writes as it goes (kept windows, held outputs,
// port places), so a kept one needs each memo made fresh per run first,
// and two workers may run one plan at once (a run and the scene built for
// a chart shown after it). With the chart watching a run costs some 39
// million whatever its candles (41.6 million before the above), nearly all
// of it per progress message: the scene's patch 18 million (four node
// entries a message, some 32 thousand instructions each), the held writes
// flushed and the table made for each message 6 million, the patches
// folded on the caller's thread 2 million; beside them freeing the last
// run's state and scene as the next run starts, 8.7 million. A run that
// sends progress no longer flushes its held writes whole at its end: the
// worker's document is read by no one after, and its receiver has every
// plot point and band change the messages carried as tails, so those stay
// beside it and only a holder with something no message carried (or
// whose layer was written after the last message) is flushed. That flush
// made the plots' newest 6,000 maps each and wrote the band's lag, some 27
// million
// instructions a run, and the last payload read the nodes it wrote again
// (trend watching, the process: 100k 3,829 to 3,752 million, 10k 675 to
// 596; 10k range 2,247 to 2,108, breakout 2,304 to 2,144, martingale 1,263
// to 1,185; a candle's own cost, 100k less 10k over the 180k between,
// stays 17.5 k; timed, the trend 100k row in turns against the build
// before, medians of 8 rounds at a load of 5.6 on 15 cores, 338 k candles
// a second against 325 k, ahead in 6). Joining a band's change into the
// lag in place, the kept points found by halves and moved down, measured
// worse (joinBandTails 34 to 48 million for the row): the move is a
// memmove of the whole kept band, which callgrind counts byte by byte.
// With the
// thread itself a hidden run's share is about 2 ms (a tenth of a 10k run);
// the heap is handed back only after long runs, before the worker says it has
// ended and after the next run's candles are in, so these reuse the last
// run's pages.
// The loop around a hidden trend bar's tick (100k, callgrind, the row's two
// runs, 200k bars) is some 400 instructions a bar: the replay's own loop 147
// (the bar index written at its place, the slice clock, the chart question,
// the result's checks, none above ten), the running statistics 214 (a bar
// with a position open marked, some 340: its close at the bar, then the
// unrealised PnL, equity and margin balance written, some 35 each; a flat
// bar whose keys nothing wrote gives the last bar's numbers after a few
// compares, 32), the progress payloads 16, the orders' bars compacted 10.
// None of it is work a bar could take from the last: an open position's
// close moves every bar, and each of those writes is the number a reader
// of the state gets (making no list of warnings for a bar that tells
// nothing measured nothing, 0.7 instructions a bar). On the caller's thread,
// a page not cached yet was also looked for as an earlier version's JSON
// text, and the JSON reader gave up on the empty text by an exception, some
// 35 thousand instructions a page: a page whose file holds no bytes is no
// page, read no further; a page's path (some 9,500 instructions to find)
// is found once for the cache's read and its write, and a cached page's
// rows are read inline. The row's two runs 1,489.0 million
// instructions to 1,482.9 (a candle 6,918 to 6,889; the 10k row 243.7
// million to 243.0); 10k hidden, the process: range 234.1 to 233.6,
// breakout 277.0 to 276.3, grid 182.8 to 182.0, martingale 220.2 to 219.6;
// trend 10k watching 533.7 to 532.9. Timed, the 100k hidden row in turns
// against the build before, medians of 12 rounds at a load of 4.8 to 5.6
// on 15 cores, 1,022k candles a second against 702k (ahead in 9, the rounds
// between 490k and 1.09M: far more swing than 0.4 in a hundred fewer
// instructions can show). A first run's columns zeroed as they are made
// count 4 million instructions for the row, but they are a memset, whose
// stores callgrind counts a few bytes at a time: some tens of microseconds.
// The event flow on a hidden trend bar's 15-minute close (some 6,800
// instructions a close, 450 a candle) read each flow's truth out of its
// node's outputs map: the port's key at its remembered place, made a value
// and compared by the values' generic compare, some 237 instructions a
// read, six reads a close (the source's "out", the selector's "eventOut",
// the four edge triggers' "eventOut"). A node whose outputs are the
// scalars it published (the logic kernels', and now the edge trigger's,
// which publishes its "eventOut" so instead of handing out one of two
// shared maps) is read by the flow in its typed ports at the flow's place,
// some 50 instructions with the call, and a node's map is made for its
// flows only when one reads it (the debug trace still makes every one); a
// lone "eventOut" made into a map is one shared map per value, as a
// condition's "result" is. A
// bar source that gives its timeframe itself keeps the first and last times
// of the period it saw last, so a quiet bar is told by two compares and the
// bucket key's stamp instead of its kind's and memo's checks and a
// division: the sources' loop 94 instructions a candle to 72. The event
// sources 580 a candle to 514 (the flows' reads 95 to 53, the two maps' left
// 31 of it). The row's two runs 1,412.8 million instructions against
// 1,428.0 (a candle 6,536, 6,613 before); the 10k hidden rows, the process:
// trend 236.3 against 237.7, range 219.4 against 220.9, breakout 262.3
// against 263.8, grid 178.2 against 179.0, martingale 215.3 against 216.2;
// trend 10k watching 507.1 against 508.7. Timed, the 100k hidden row in
// turns against the build before, medians of 12 rounds at a load of 17.8 to
// 19.1 on 15 cores, 1,159k candles a second against 1,142k (ahead in 8):
// 1.2 in a hundred fewer instructions is less than the rounds' swing. The
// state's write of a held entry made inline (the crosses' and the edge
// triggers' writes by place, four a bar, some 42 instructions each) measured
// nothing: the move of the value and the stamp are the cost, not the call
// (the crosses 294 a candle either way), so it stays out of line (the
// crosses' numbers are now written as numbers instead, below). What is
// left around the nodes is straight code of a few hundred instructions each
// (the result 178, the release 155, the running statistics 213, entering
// the context 124, the replay's loop 132), and in the flow its eleven visits
// a close (some 190 instructions each of driving beside their nodes).
// The EMAs' sliding windows (twelve a call, each value's product with a
// period's alpha shared by the windows that hold it) keep those products
// from call to call: the next call's windows lie twelve places on in the
// same buffer, held meanwhile, so only the products of the places past the
// ones made are made (24 a call for the pair instead of 500), moved to the
// front of their rows, four windows long, now and then; and their loop takes
// two steps a turn (four made the compiler keep the chains' lanes in memory,
// 447 instructions a bar): the pair's windows 342 instructions a bar to 283,
// the kept products 17 beside them. The ahead chains are asked first where
// each period was answered last (lastEma 163 to 158; the chain search was
// not where its cost lies: a call's entry, the thread's state and the
// pairing's checks are). A condition's kernel calls its chain of
// comparisons as it stands and works any other formula out out of line, so
// it keeps no registers of its own (126 to 113 for the 2.1 conditions a
// bar; a number formula's kernel, which reads its lone name inline, 190 to
// 188). A cross writes the two numbers it remembers by their places inline,
// as the state writes a number, instead of as values moved into the state's
// general rewrite: the two crosses 420 instructions a bar to 446, the rewrite
// 179 to 12. An indicator's newest step that published its numbers alone
// (its map unmade) is left by the release as a kernel chain's step is, not
// listed as written: nothing it holds shares a value with the state
// (runNewestStep 288 instructions a bar to 276, the release 156 to 136).
// The trend 100k hidden row's two runs 1,427.8 million instructions to
// 1,380.3 (a candle 6,612 to 6,376), its 10k row 237.7 to 232.7; the other
// 10k hidden rows, the process, as they were within how the threads meet
// (no cross and no EMA over a candle window but breakout's): range 220.7
// and 220.7, breakout 263.7 and 263.4, grid 179.0 and 178.9, martingale
// 216.2 and 216.3; trend 10k watching 508.6 to 503.7. Timed, the 100k
// hidden row in turns against the build before, medians of 16 rounds at a
// load of 9.5 to 10.2 on 15 cores, 1,095k candles a second against 1,024k
// (ahead in 10, the rounds between 624k and 1,186k; without the newest
// steps' release, 16 rounds at a load of 18.7 to 19.4, 1,138k against
// 1,099k, ahead in 14). What
// is left of the EMAs is their arithmetic, 239 steps of a multiply and an
// add per window and period, four lanes a vector, one call's six vectors
// of lanes waiting on their own last step (so the units stand idle a
// quarter of the time: twelve windows are what the written bars allow),
// and around it the newest step's reads and publishing (runNewestStep 138
// instructions a step, lastEma's hit 55), none of it a lookup that can go.
// The candle, position and symbol nodes' kernels were straight code already,
// a third of each the calls between their parts (a prologue, an epilogue and
// the arguments, some 15 instructions a call, a dozen calls a bar): what each
// reads every bar is now read inline (the symbol's text at its source's
// place, the bar index and the interval values' stamps at their places, the
// position's three stamps, its closes' and market type's, the selector's
// text published again over the very text it held) and only what a bar
// seldom meets is out of line (a layout or stamp moved, another symbol, a
// value that is no integer). And a candle node's columns are written ahead,
// some 54 bars every 54, one loop a column with the column told apart once
// instead of once a value (30 instructions a bar fewer). A hidden trend bar
// (100k, callgrind, the row's two runs less the 10k row's over the 180k
// candles between): the candle node's kernel 552 instructions against 669,
// the position's 339 against 430, the selector's 109 against 128; a candle
// 6,074 against 6,301 (the row's two runs 1,320.2 million against 1,365.6,
// the 10k row 226.8 against 231.3); the 10k hidden rows, the process: range
// 214.3 against 219.1, breakout 256.9 against 261.9, grid 173.6 against
// 178.1, martingale 210.0 against 215.5; trend 10k watching 497.0 against
// 502.1. Timed, the 100k hidden row in turns against the build before,
// medians of 24 rounds at a load of 5.2 to 6.7 on 15 cores, 913k candles a
// second against 744k (ahead in 18, the rounds between 563k and 1.27M), and
// of 16 with both runs held to the same two CPUs at a load of 7.1 to 8.2,
// 1,152k against 1,050k (ahead in 7): more swing than 3.6 in a hundred
// fewer instructions can show.
// What is left of the candle kernel is its checks (the symbol's text some
// 40, the interval values' stamps and the gateway's interval 50, the mode
// and the read set 20), the window moved (the bar index 30, the column's
// window 55: a list made over its buffer takes a count and lets one go,
// four atomic operations a column, as Qt 6.4's lists show no way to move a
// window in place; the bar's outputs moved on and the state's entry written
// again 115, the state's rewrite 68 of it) and published (75, the two series
// ports 45); of the position's, the symbol's text 43, its stamps 35, the
// price of an open position 85 (half the bars), the outputs compared and
// rewritten 30 and published 75. The candle node's cursor is found again
// whenever the state sets any cache (the running statistics do, some 190
// times a run as positions change), its bar's outputs made anew with it,
// but that is some 1,500 instructions a time, 3 a bar: nothing worth a finer
// check.
// An EMA's ask that the chain which answered its period last answers (the
// asks of nearly every bar: the next bars' windows wait there) is read with
// no call and no register saved: the thread's state is found through a
// plain pointer set once it is made, not through the guard of its making,
// and only that chain is asked inline; any other ask, and one while the
// pairing holds a window, goes on out of line by a jump. An ask some 79
// instructions to 59 (lastEma and what it now leaves out of line 158 a
// candle to 137). Read instruction by instruction, the rest of a hidden
// trend bar's crosses and newest steps is straight code with no lookup or
// call left: a cross 223 (its frame 23, each port read by its place 27, the
// two held entries checked against the state 30, each number written 37:
// the state made its own, the value ended and made, a stamp taken, the made
// values and the watch checked, the stamp noted; the numbers kept and the
// result worked out and published 41), of which a second write repeats
// only the state's detach check and its entries' address, some 8 (the two
// written by one call of the state that makes its values its own once
// measured worse, 228 a cross: their places, numbers and stamps went
// through arrays; not kept); the
// newest step's runNewestStep 138 a step (its
// frame 23, the source's series found at its place 35, the indicator called
// and its number published at its place 55, the slot marked 25). The trend
// 100k hidden row's two runs 1,320.3 million instructions to 1,316.0 (a
// candle 6,073 to 6,052), its 10k row 227.0 to 226.5; the other 10k hidden
// rows, the process: range 214.2 to 214.1, breakout 257.0 to 256.9, grid
// 173.7 either way, martingale 209.9 either way; trend 10k watching 496.9
// to 496.4. Timed, the 100k hidden row in turns against the build before,
// medians of 14 rounds at a load of 11 to 12 on 15 cores, 1,120k candles a
// second against 1,126k (ahead in 4), and of 16 with both runs held to the
// same two CPUs at a load of 10 to 10.5, 1,174k against 1,223k (ahead in
// 7): a third of a hundredth fewer instructions is far less than the
// rounds' swing.
// A tick kept from bar to bar checked its own keys every bar: the context
// it writes (the blueprint, the mode, the market) and the keys its result
// reads (the fill rule's flag, the trade counts, the drawdown), each by its
// place and stamp, some 110 instructions a bar of stamp reads and compares
// over enter, evaluateGraphs and finishInto. The state now watches values
// in groups with a watch stamp each, so the running statistics' keys,
// written on every bar with a position open, move only theirs; the tick
// watches its own keys as a group and keeps the layout and the group's
// stamp as its context writes and its result's reads left them: while both
// stand, none of its keys was written since, and the bar leaves those
// writes and reads out (an order matched, or any key written, moved or
// removed, takes the full checks). A watched value's write moves its
// groups' stamps out of line, so the writes of values no one watches (the
// crosses', the variables') stay as small as with one group (inline, the
// two crosses measured some 100 instructions a bar more, their code laid
// out anew). A hidden trend bar (100k, callgrind, the row's two runs less
// the 10k row's over the 180k candles between): finishInto 152 to 110,
// evaluateGraphs' own 168 to 128, enter 55 to 26, against the watched
// writes' call 12 and the running statistics' mark 9 more; a candle 5,995
// against 6,074 (the row's two runs 1,304.3 million against 1,320.3, the
// 10k row 225.2 against 226.9); the 10k hidden rows, the process: range
// 212.6 against 214.1, breakout 255.4 against 257.1, grid 172.1 against
// 173.5, martingale 208.3 against 209.8; trend 10k watching 495.7 against
// 497.0. Timed, the 100k hidden row in turns against the build before at a
// load of 1.1 to 1.4 on 15 cores: medians of 14 rounds 936k candles a
// second against 1,078k (ahead in 3), of 14 more with the order of each
// turn swapped 654k against 619k (ahead in 7), and of 20 with both runs
// held to the same two CPUs 785k against 886k (ahead in 10), the rounds
// between 515k and 1.27M: 1.3 in a hundred fewer instructions is far less
// than the rounds' swing.
// A hidden trend candle is now 5,974 instructions (100k, callgrind, the
// row's two runs less the 10k row's over the 180k candles between: the row
// 1,300.3 million, the 10k row 224.9, 225.2 before, so no cost per run grew;
// the 10k hidden rows, the process: range 212.6, breakout 255.3, grid 172.2,
// martingale 208.2; trend 10k watching 495.2). No function but the prepass
// itself holds more than 335 of them: the prepass's own 755, nearly all the
// driving of its fifteen steps (a chain's kernel step 44 instructions: its
// typed ports cleared 7, the call 4, the outputs map's check 5, the write
// count and the slot's write 23, the loop 3; and each kernel's frame, six
// registers saved and restored, some 15 more), the two newest steps 276
// beside their EMAs. Two ways of cutting that driving measured too little to
// keep. The EMAs' newest steps run as kernels of the prepass's chains (the
// series read where the kernel's source found it last, the number published
// over the cleared ports; a series not found, or a reader taking maps,
// declining to the working step): their 276 instructions to the kernels'
// 174, but two more chained steps' driving took most of it back, 5,939 a
// candle (the row 1,293.1 million, the 10k row 224.0), and trend 10k
// watching went the other way, 496.0 million against 495.2 (the prepass's
// own 148 instructions a bar more, the kernels' 102 fewer). With the chain
// also reading the slots' vectors and the tick's number once, 5,924 (the
// row 1,290.1 million, the 10k row 223.8), and the write count too (written
// back around a handler's run), 5,902 (the row 1,285.7 million, the 10k row
// 223.3), yet the compiler kept those on the stack across each call, a
// chained step 40 instructions against 44, and the rows that chain no EMA
// lost (with the first: grid 10k 172.5 million against 172.2, its prepass's
// own 22 a bar more; trend 10k watching 496.2); timed, the 5,902 build's
// trend 100k hidden row in turns against the build before, medians of 10
// rounds at a load of 8.1 to 8.2 on 15 cores, 917k candles a second against
// 937k (ahead in 4). A tenth fewer instructions a candle needs fewer steps
// a bar, not leaner ones.
#include "core/i18n/translation.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/template_replay_request.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kBars = 100'000;

// Bars per second of the hand-written loop, measured first in the same run:
// every template reports how many times slower it replays.
double g_loopBarsPerSecond = 0.0;

// This thread's CPU time: the rates are per core, whatever else the machine runs.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double barsPerSecond(qint64 bars, double startedCpuSeconds)
{
    const double seconds = threadCpuSeconds() - startedCpuSeconds;
    return seconds > 0 ? double(bars) / seconds : 0.0;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What the process has cost so far beyond its instructions: the pages it
// faulted in (each new page is the kernel's work, about a microsecond) and
// the times a thread waited (for the replay, one per progress message).
struct KernelWork {
    double minorFaults = 0.0;
    double voluntarySwitches = 0.0;

    static KernelWork now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {double(usage.ru_minflt), double(usage.ru_nvcsw)};
    }
    KernelWork since(const KernelWork &start) const
    {
        return {minorFaults - start.minorFaults, voluntarySwitches - start.voluntarySwitches};
    }
};

// The process's resident high-water mark, and its reset (Linux).
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

const BacktestCandles &candles(int count)
{
    static std::map<int, BacktestCandles> cache;
    return cache.try_emplace(count, count).first->second;
}

void BM_HandWrittenSmaCrossLoop(benchmark::State &state)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    constexpr int fast = 5, slow = 20;
    constexpr double feeRate = 2.0 / 10000;
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        double fastSum = 0, slowSum = 0, position = 0, cash = 10000, fees = 0;
        int lastSignal = 0;
        const qsizetype count = bars.closes.size();
        for (qsizetype i = 0; i < count; ++i) {
            const double close = bars.closes.at(i).toDouble();
            fastSum += close;
            slowSum += close;
            if (i >= fast)
                fastSum -= bars.closes.at(i - fast).toDouble();
            if (i >= slow)
                slowSum -= bars.closes.at(i - slow).toDouble();
            if (i + 1 < slow || i + 1 >= count)
                continue;
            const int signal = fastSum / fast > slowSum / slow ? 1 : -1;
            if (signal == lastSignal)
                continue;
            lastSignal = signal;
            const double fill = bars.opens.at(i + 1).toDouble();
            const double qty = signal - position;
            const double fee = std::abs(qty) * fill * feeRate;
            cash -= qty * fill + fee;
            fees += fee;
            position = signal;
        }
        benchmark::DoNotOptimize(cash + fees + position);
    }
    g_loopBarsPerSecond = barsPerSecond(qint64(state.iterations()) * bars.timeline.size(), started);
    state.counters["bars_per_second"] = benchmark::Counter(double(state.iterations()) * double(bars.timeline.size()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenSmaCrossLoop)->Arg(kBars)->Unit(benchmark::kMillisecond);

// The trend template's rule written by hand over flat arrays: the EMAs over
// each bar's 240-bar window exactly as the indicator defines them (seeded
// with the window's first close), the reclaim/breakdown crosses, the entry
// and exit conditions and their edges on 15-minute closes, a 4-hour re-entry
// cooldown and an 8-hour minimum hold; market orders of 200 filled at the
// next bar's open with a 5 bps fee. No chart work.
double g_trendLoopBarsPerSecond = 0.0;

double windowedEma(const std::vector<double> &closes, qsizetype first, qsizetype last, int period)
{
    const double alpha = 2.0 / (double(period) + 1.0);
    double ema = closes[first];
    for (qsizetype i = first + 1; i <= last; ++i)
        ema = closes[i] * alpha + ema * (1.0 - alpha);
    return ema;
}

void BM_HandWrittenTrendLoop(benchmark::State &state)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    std::vector<double> opens, closes;
    std::vector<qint64> times;
    for (qsizetype i = 0; i < bars.closes.size(); ++i) {
        opens.push_back(bars.opens.at(i).toDouble());
        closes.push_back(bars.closes.at(i).toDouble());
        times.push_back(bars.times.at(i).toInteger());
    }
    constexpr qsizetype window = 240;
    constexpr qint64 barCloseMs = 15 * 60'000, cooldownMs = 4 * 3'600'000, minHoldMs = 8 * 3'600'000;
    constexpr double feeRate = 5.0 / 10000, amount = 200.0;
    qint64 orders = 0;
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        double qty = 0, cash = 0, fees = 0, prevClose = 0, prevFast = 0;
        qint64 openTime = 0, lastExitTime = 0, lastBucket = -1;
        bool edgeLongEntry = false, edgeShortEntry = false, edgeLongExit = false, edgeShortExit = false;
        orders = 0;
        const qsizetype count = qsizetype(closes.size());
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype first = std::max<qsizetype>(0, i - window + 1);
            const double fast = windowedEma(closes, first, i, 21);
            const double slow = windowedEma(closes, first, i, 55);
            const double close = closes[i];
            const qint64 time = times[i];
            const bool reclaim = i > 0 && prevClose <= prevFast && close > fast;
            const bool breakdown = i > 0 && prevClose >= prevFast && close < fast;
            prevClose = close;
            prevFast = fast;
            const bool flat = std::abs(qty) <= 1e-7;
            const bool cooled = lastExitTime <= 0 || time - lastExitTime >= cooldownMs;
            const bool longEntry = flat && fast > slow && close > fast && reclaim && cooled;
            const bool shortEntry = flat && fast < slow && close < fast && breakdown && cooled;
            const bool longExit = qty > 0 && time - openTime >= minHoldMs && fast < slow && close < slow;
            const bool shortExit = qty < 0 && time - openTime >= minHoldMs && fast > slow && close > slow;
            if (longExit || shortExit)
                lastExitTime = time;
            // The bar-close event fires on the first bar of each new 15-minute bucket.
            const qint64 bucket = time / barCloseMs;
            const bool barClosed = bucket != lastBucket;
            lastBucket = bucket;
            if (!barClosed || i + 1 >= count)
                continue;
            const double fill = opens[i + 1];
            const auto fire = [](bool &previous, bool condition) {
                const bool fired = !previous && condition;
                previous = condition;
                return fired;
            };
            const bool enterLong = fire(edgeLongEntry, longEntry), enterShort = fire(edgeShortEntry, shortEntry);
            const bool exitLong = fire(edgeLongExit, longExit), exitShort = fire(edgeShortExit, shortExit);
            if (enterLong || enterShort) {
                const double size = amount / fill;
                qty = enterLong ? size : -size;
                cash -= qty * fill;
                fees += amount * feeRate;
                openTime = times[i + 1];
                ++orders;
            } else if (exitLong || exitShort) {
                cash += qty * fill;
                fees += std::abs(qty) * fill * feeRate;
                qty = 0;
                ++orders;
            }
        }
        benchmark::DoNotOptimize(cash - fees + qty);
    }
    g_trendLoopBarsPerSecond = barsPerSecond(qint64(state.iterations()) * bars.timeline.size(), started);
    state.counters["orders"] = double(orders);
    state.counters["bars_per_second"] = benchmark::Counter(double(state.iterations()) * double(bars.timeline.size()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenTrendLoop)->Arg(kBars)->Unit(benchmark::kMillisecond);

// Bars per second of each template by bar count, with and without a chart watching.
struct Rates {
    std::map<qint64, double> withChart, withoutChart;
    qint64 orders = 0;
};
std::map<std::string, Rates> &rates()
{
    static std::map<std::string, Rates> table;
    return table;
}

void BM_ReplayTemplate(benchmark::State &state, const QString &templateId, bool withScene)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    std::optional<BlueprintBacktestReplayRequest> compiled = templateReplayRequest(templateId, bars, 100);
    if (!compiled) {
        state.SkipWithError("the template does not compile");
        return;
    }
    BlueprintBacktestReplayRequest request = *std::move(compiled);
    // A capital none of the templates loses over a million bars of these
    // candles: every run replays all its bars, so the rates of the three bar
    // counts compare the same work (a liquidation would end a run early).
    request.runtimeSeed.insert(QStringLiteral("backtest.initialCapital"), 1e8);
    request.chartWatching = withScene;
    // A replay stops at a liquidation: only the bars it replayed count.
    qint64 replayed = 0, orders = 0;
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&replayed, &orders](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        replayed = progress.processedBars;
        for (const BlueprintRuntimeExecuteResult &result : progress.results)
            orders += result.orderIntents.size();
        co_return;
    };
    qint64 total = 0;
    resetPeakRss();
    const KernelWork kernelStarted = KernelWork::now();
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        orders = 0;
        benchmark::DoNotOptimize(
            testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::hours(1)));
        total += replayed;
    }
    const double rate = barsPerSecond(total, started);
    state.counters["page_faults"] = KernelWork::now().since(kernelStarted).minorFaults;
    state.counters["bars_replayed"] = double(replayed);
    state.counters["orders"] = double(orders);
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["bars_per_second"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    // How many times slower than the hand-written loop of the same rule (the
    // trend template) or the moving-average loop (0 when the loop did not run).
    const double loop = templateId == u"tpl_simple_trend_trading" ? g_trendLoopBarsPerSecond : g_loopBarsPerSecond;
    state.counters["x_slower_than_loop"] = rate > 0 && loop > 0 ? loop / rate : 0.0;
    Rates &row = rates()[templateId.toStdString()];
    (withScene ? row.withChart : row.withoutChart)[state.range(0)] = rate;
    if (state.range(0) == kBars && !withScene)
        row.orders = orders;
}

// ---- the backtest window's path ----------------------------------------------

// The bars of BacktestCandles by pages, as the exchange's history serves
// them: those whose open time lies in the asked span, at most `limit`. Made
// as they are asked for (the driver asks the pages in order), so the source
// holds no copy of the history.
class PagedCandles final : public BlueprintHistoryCandleSource {
public:
    explicit PagedCandles(int count) : m_count(count) {}

    QCoro::Task<QList<KLineEntity>> fetchPage(QString, QString, QString, qint64 startMs, qint64 endMs,
                                              int limit) override
    {
        // Started again only for a span it has passed: the bars' times lie
        // between the page starts, so the next bar may open after startMs.
        if (m_lastMs >= startMs) {
            m_stream = {};
            m_lastMs = std::numeric_limits<qint64>::min();
        }
        QList<KLineEntity> page;
        while (m_stream.produced() < m_count && m_stream.nextTimeMs() <= endMs && page.size() < limit) {
            const KLineEntity bar = m_stream.next();
            m_lastMs = bar.timestamp;
            if (bar.timestamp >= startMs)
                page.append(bar);
        }
        co_return page;
    }
    qint64 firstMs() const { return BacktestCandles::Stream().nextTimeMs(); }
    qint64 lastMs() const { return firstMs() + qint64(m_count - 1) * 60'000; }

private:
    int m_count;
    BacktestCandles::Stream m_stream;
    qint64 m_lastMs = std::numeric_limits<qint64>::min(); // the open time of the last bar made
};

class NoMarket final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override { return 1.0; }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int) override
    {
        co_return {};
    }
};

struct WindowRates {
    double hidden = 0.0, watching = 0.0;
};
std::map<std::string, std::map<qint64, WindowRates>> &windowRates()
{
    static std::map<std::string, std::map<qint64, WindowRates>> table;
    return table;
}

void BM_WindowBacktest(benchmark::State &state, const QString &templateId, int count, bool watching)
{
    QTemporaryDir data;
    const auto source = std::make_shared<PagedCandles>(count);
    BlueprintTradeMountService mounts(data.filePath(QStringLiteral("blueprint")));
    BlueprintLiveRuntimeManager runtime(mounts, {.marketSource = std::make_shared<NoMarket>()});
    BlueprintController &controller = ServiceLocator::instance().put<BlueprintController>(
        std::make_unique<BlueprintController>(runtime, mounts,
                                              BlueprintController::Options{.dataFolder = data.path(),
                                                                           .candles = source}));
    testing_support::runTask(controller.ensureBlueprintWorkspaceLoaded());
    const std::optional<BlueprintDocument> created = testing_support::runTask(
        controller.files().createBlueprint(templateId, BlueprintTemplateLibrary::builtIn(templateId)->build()));
    if (!created) {
        state.SkipWithError("the template could not be created");
        ServiceLocator::instance().reset();
        return;
    }
    BlueprintRunDriver &runs = controller.runs();
    // One-minute bars, and a capital none of the templates loses (see the in-process rows).
    runs.setExecutionInterval(QStringLiteral("1m"));
    runs.setExecutionInitialCapitalFromRaw(QStringLiteral("100000000"));
    runs.setExecutionMarginFromRaw(QStringLiteral("100000000"));
    runs.setBacktestChartWatching(watching);

    double seconds = 0.0, wallSeconds = 0.0, peak = 0.0, secondPeak = 0.0;
    KernelWork kernel;
    qint64 replayed = 0;
    for (auto _ : state) {
        for (int run = 0; run < 2; ++run) {
            resetPeakRss();
            const double started = processCpuSeconds();
            const KernelWork kernelStarted = KernelWork::now();
            const auto wallStarted = std::chrono::steady_clock::now();
            testing_support::runTask(runs.runBacktestReplay(QStringLiteral("ETHUSDT"), source->firstMs(),
                                                            source->lastMs()),
                                     std::chrono::hours(1));
            seconds = processCpuSeconds() - started;
            kernel = KernelWork::now().since(kernelStarted);
            wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStarted).count();
            secondPeak = peakRssMb();
            peak = std::max(peak, secondPeak);
        }
        replayed =
            runs.runtimeStateViewForBlueprint(created->id()).value(QStringLiteral("backtest.index")).toInteger(-1) + 1;
    }
    const double rate = seconds > 0 ? double(replayed) / seconds : 0.0;
    state.counters["candles_per_second"] = rate;
    state.counters["wall_candles_per_second"] = wallSeconds > 0 ? double(replayed) / wallSeconds : 0.0;
    state.counters["bars_replayed"] = double(replayed);
    state.counters["orders"] = double(runs.backtestOrderRecords().size());
    state.counters["peak_rss_mb"] = peak;
    state.counters["second_run_peak_rss_mb"] = secondPeak;
    state.counters["page_faults"] = kernel.minorFaults;
    state.counters["waits"] = kernel.voluntarySwitches;
    WindowRates &row = windowRates()[templateId.toStdString()][count];
    (watching ? row.watching : row.hidden) = rate;
    ServiceLocator::instance().reset();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::ensureRegistered();
    const bool long_ = qEnvironmentVariableIntValue("OMBRIX_BENCH_LONG") == 1;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        // A tenth of the bars too: equal bar rates show a bar's cost does not grow with the history.
        for (const bool chart : {false, true}) {
            const std::string name = (chart ? "BM_ReplayChartWatching/" : "BM_ReplayNoChart/")
                                     + builtIn.id.toStdString();
            auto *bench = benchmark::RegisterBenchmark(name.c_str(), BM_ReplayTemplate, builtIn.id, chart)
                              ->Arg(kBars / 10)
                              ->Arg(kBars)
                              ->Iterations(1)
                              ->Unit(benchmark::kMillisecond);
            if (long_)
                bench->Arg(kBars * 10);
        }
    }
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        for (const int count : {kBars / 10, kBars, kBars * 10}) {
            for (const bool watching : {false, true}) {
                const std::string name = "window/" + builtIn.id.toStdString() + "/" + std::to_string(count)
                                         + (watching ? "/watching" : "/hidden");
                benchmark::RegisterBenchmark(name.c_str(), BM_WindowBacktest, builtIn.id, count, watching)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("loops: moving-average cross %.0f bars/s, trend rule %.0f bars/s\n", g_loopBarsPerSecond,
                g_trendLoopBarsPerSecond);
    for (const auto &[id, row] : rates()) {
        std::printf("%s (%lld orders without chart):", id.c_str(), static_cast<long long>(row.orders));
        for (const auto &[bars, rate] : row.withoutChart)
            std::printf(" %lld bars %.0f/s", static_cast<long long>(bars), rate);
        std::printf(" | chart watching:");
        for (const auto &[bars, rate] : row.withChart)
            std::printf(" %lld bars %.0f/s", static_cast<long long>(bars), rate);
        std::printf("\n");
    }
    for (const auto &[id, counts] : windowRates()) {
        std::printf("window %s:", id.c_str());
        for (const auto &[bars, row] : counts)
            std::printf(" %lld candles hidden %.0f/s watching %.0f/s", static_cast<long long>(bars), row.hidden,
                        row.watching);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
