// Tactics suite runner: every engine gets the same EPD positions at a fixed time per move and
// scores a position when its move is one of the "bm" moves (and none of the "am" moves).
// Runs the engines side by side, one process each, so they share the machine alike.
//
//   node tools/tactics.mjs --epd ../shared/data/wac-201-300.epd --movetime 1000 \
//        --engine build/vantelo --engine /usr/games/ethereal-chess [--option Hash=64]
//
// Needs chessops, which the match manager in ../shared/tools/match brings along.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const chessopsDir = resolve(here, '../../shared/tools/match/node_modules/chessops/dist/esm');
const { Chess } = await import(pathToFileURL(`${chessopsDir}/chess.js`).href);
const { parseFen } = await import(pathToFileURL(`${chessopsDir}/fen.js`).href);
const { parseSan, makeSan } = await import(pathToFileURL(`${chessopsDir}/san.js`).href);
const { parseUci } = await import(pathToFileURL(`${chessopsDir}/util.js`).href);

const args = process.argv.slice(2);
const engines = [], options = [];
let epd = '', movetime = 1000;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--epd') epd = args[++i];
  else if (args[i] === '--movetime') movetime = Number(args[++i]);
  else if (args[i] === '--engine') engines.push(args[++i]);
  else if (args[i] === '--option') options.push(args[++i]);
}
if (!epd || engines.length === 0) {
  console.error('usage: tactics.mjs --epd FILE --movetime MS --engine CMD [--engine CMD] [--option Name=Value]');
  process.exit(2);
}

// One engine process spoken to line by line.
function startEngine(cmd) {
  const proc = spawn(cmd, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  let buffer = '';
  let waiter = null;
  proc.stdout.on('data', (d) => {
    buffer += d.toString();
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).trim();
      buffer = buffer.slice(nl + 1);
      if (waiter && waiter.test(line)) {
        const w = waiter;
        waiter = null;
        w.resolve(line);
      }
    }
  });
  const send = (line) => proc.stdin.write(line + '\n');
  const until = (prefix) => new Promise((res) => { waiter = { test: (l) => l.startsWith(prefix), resolve: res }; });
  return { proc, send, until };
}

const positions = readFileSync(epd, 'utf8').split('\n').filter((l) => l.trim()).map((line) => {
  const fields = line.split(' ');
  const fen = fields.slice(0, 4).join(' ') + ' 0 1';
  const ops = fields.slice(4).join(' ');
  const list = (op) => { const m = ops.match(new RegExp(`${op} ([^;]*);`)); return m ? m[1].trim().split(/\s+/) : []; };
  const id = (ops.match(/id "([^"]*)"/) || [])[1] || '';
  return { fen, bm: list('bm'), am: list('am'), id };
});

// SAN without check and capture marks, so "Rxa2+" and "Rxa2" compare equal.
const bare = (san) => san.replace(/[+#!?]/g, '');

async function run(cmd) {
  const e = startEngine(cmd);
  e.send('uci');
  await e.until('uciok');
  for (const o of options) {
    const [name, value] = o.split('=');
    e.send(`setoption name ${name} value ${value}`);
  }
  e.send('isready');
  await e.until('readyok');
  let solved = 0;
  const results = [];
  for (const p of positions) {
    e.send('ucinewgame');
    e.send(`position fen ${p.fen}`);
    e.send(`go movetime ${movetime}`);
    const line = await e.until('bestmove');
    const uci = line.split(' ')[1];
    const pos = Chess.fromSetup(parseFen(p.fen).unwrap()).unwrap();
    const move = parseUci(uci);
    const san = move ? bare(makeSan(pos, move)) : '(none)';
    const ok = (p.bm.length === 0 || p.bm.map(bare).includes(san)) && !p.am.map(bare).includes(san);
    solved += ok;
    results.push({ id: p.id, san, ok });
  }
  e.send('quit');
  return { cmd, solved, results };
}

const all = await Promise.all(engines.map(run));
for (const r of all) {
  const failed = r.results.filter((x) => !x.ok).map((x) => `${x.id}:${x.san}`);
  console.log(`${r.cmd}: ${r.solved}/${positions.length} solved at ${movetime} ms`);
  console.log(`  not solved: ${failed.join(' ')}`);
}
