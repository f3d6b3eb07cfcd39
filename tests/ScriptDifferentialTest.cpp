// Ordinary programs give in the program's script engine what they give in
// the plain engine of the same package: the package's own source, built by
// the tests with none of the program's settings or guards (a program of its
// own, tests/plainengine, since two copies of the engine cannot live in one
// binary). Where the README names a limit of scripts, the table says what
// the program gives instead.
#include "script/DukBridge.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The text of a value, alike in both engines: strings quoted, numbers with
// their sign of zero, functions by name and length, objects and arrays with
// every own property in order (":" a writable value, "=" a read-only one,
// "get/set" an accessor). A sort picks its pivots at random, so the cases
// show only what does not depend on the order it compares and moves in.
const char* const SHOW = R"JS(
function __show(v, depth) {
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  var t = typeof v;
  if (t === 'string') return JSON.stringify(v);
  if (t === 'number') return v === 0 && 1 / v < 0 ? '-0' : String(v);
  if (t === 'boolean') return String(v);
  if (t === 'function') return 'function ' + JSON.stringify(v.name) + '/' + v.length;
  if (t !== 'object') return t;
  if (depth > 3) return '...';
  var names = Object.getOwnPropertyNames(v), text = '';
  for (var i = 0; i < names.length; i++) {
    var d = Object.getOwnPropertyDescriptor(v, names[i]);
    text += (i > 0 ? ',' : '') + names[i];
    text += 'value' in d ? (d.writable ? ':' : '=') + __show(d.value, depth + 1) : ':get/set';
  }
  return Array.isArray(v) ? '[' + text + ']' : '{' + text + '}';
}
var __out;
try {
  __out = __show((function () {
)JS";
// After the case's body: what it returned, or what it threw.
const char* const SHOWN = R"JS(
  })(), 0);
} catch (e) {
  __out = 'throws ' + (e instanceof Error ? e.name + ': ' + JSON.stringify(e.message) : __show(e, 0));
}
)JS";

struct SameCase
{
    // A function body: what it returns, and the state it shows, is compared.
    const char* body;
    // Where a limit the README names makes the program differ: what the
    // program gives (the plain engine must give something else).
    const char* ours = nullptr;
};

const SameCase CASES[] = {
    // Arrays.
    { "return [3, 1, 10, 2].sort();" },
    { "return [3, 1, 10, 2].sort(function (a, b) { return a - b; });" },
    { "var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 2, 'x', 'y', 'z'); return [a, r];" },
    { "var a = [1, 2, 3]; return [a.shift(), a.unshift(7, 8), a];" },
    { "return [1, 2, 3].map(function (v, i) { return v * i; }).filter(function (v) { return v > 0; });" },
    { "return [[1, 2, 3].reduce(function (s, v) { return s + v; }), "
      "[1, 2, 3].reduceRight(function (s, v) { return s + v; }, '')];" },
    { "return [1, [2, [3]]].concat(4, [5, [6]], 'x');" },
    { "return [[1, 2, 3, 2].indexOf(2), [1, 2, 3, 2].lastIndexOf(2), [1, NaN].indexOf(NaN), [1, 2].indexOf(2, -1)];" },
    { "return [[1, 2, 3].every(function (v) { return v > 0; }), [1, 2, 3].some(function (v) { return v > 2; })];" },
    { "return [[1, 2, 3].reverse(), [1, 2, 3].slice(-2), [1, null, undefined, 'a'].join('-'), "
      "[1234.5, 'x', null].toLocaleString()];" },
    // Holes.
    { "var a = [1, , 3]; var n = 0; a.forEach(function () { n++; }); var m = a.map(function (v) { return v * 2; }); "
      "return [n, m, 1 in m, a.indexOf(undefined), a.join('-')];" },
    { "return [, 'b', , 'a', undefined].sort();" },
    { "var a = ['b'.repeat(300), 'a'.repeat(300) + 'c', 'a'.repeat(300), '\\u00e9'.repeat(200), '\\uffff', "
      "'\\ud800x'.repeat(100), 10, 9, undefined, , 'a']; a.sort(); "
      "return a.map(function (s) { return typeof s === 'string' ? s.length + s.charAt(s.length - 1) : s; });" },
    { "var a = [1, , 3]; a.reverse(); return [a, 0 in a, 1 in a];" },
    { "var a = [, 1, , 2]; return [a.slice(0, 3), a.concat([, 5]), a.filter(function () { return true; })];" },
    { "var o = { length: 3, 0: 'a' }; Array.prototype.reverse.call(o); return o;" },
    { "var o = { length: 5, 1: 'b', 3: 'a' }; Array.prototype.sort.call(o); return o;" },
    // Array-like objects: the callbacks get the object itself.
    { "var o = { length: 2, 0: 1, 1: 2 }; Array.prototype.forEach.call(o, function (v, i, a) { a[i] = v * 10; }); "
      "return o;" },
    { "var o = { length: 2, 0: 'a', 1: 'b' }; return Array.prototype.map.call(o, function (v, i, a) { return a === o; });" },
    { "var o = { length: 3, 0: 1, 1: 2, 2: 3 }; "
      "return [Array.prototype.filter.call(o, function (v, i, a) { return a === o && v > 1; }), "
      "Array.prototype.reduce.call(o, function (s, v, i, a) { return s + (a === o ? v : 100); }, 0), "
      "Array.prototype.reduceRight.call(o, function (s, v, i, a) { return s + (a === o ? v : 100); }), "
      "Array.prototype.every.call(o, function (v, i, a) { return a === o; }), "
      "Array.prototype.some.call(o, function (v, i, a) { return a !== o; })];" },
    { "var o = { length: 3, 0: 'c', 1: 'a', 2: 'b' }; var r = Array.prototype.sort.call(o); return [r === o, o];" },
    { "var o = { length: 4, 0: 'a', 1: 'b', 2: 'c', 3: 'd' }; var r = Array.prototype.splice.call(o, 1, 2, 'x'); "
      "return [r, o];" },
    { "var o = { length: 2, 0: 'a', 1: 'b' }; var u = Array.prototype.unshift.call(o, 'z'); "
      "var s = Array.prototype.shift.call(o); return [u, s, o];" },
    { "var o = { length: 3, 0: 'x', 2: 'z' }; return [Array.prototype.slice.call(o, 0), Array.prototype.join.call(o), "
      "Array.prototype.indexOf.call(o, 'z'), Array.prototype.lastIndexOf.call(o, 'x'), "
      "Array.prototype.indexOf.call(o, undefined), Array.prototype.toLocaleString.call(o)];" },
    { "return [Array.prototype.concat.call({ 0: 'a', length: 1 }, 'b'), Array.prototype.join.call({ length: '2', 0: 'a', 1: 'b' }), "
      "Array.prototype.join.call({ length: 2.9, 0: 'a', 1: 'b' }), Array.prototype.join.call({ 0: 'a' })];" },
    { "var p = { length: 2 }; var o = Object.create(p); o[0] = 'a'; o[1] = 'b'; "
      "Array.prototype.forEach.call(o, function (v, i, a) { a[i] = v + v; }); return o;" },
    { "var reads = 0; var o = { get length() { reads++; return 2; }, 0: 'a', 1: 'b' }; "
      "return [Array.prototype.join.call(o, '+'), Array.prototype.slice.call(o), reads];" },
    // `arguments`.
    { "return (function (x, y) { Array.prototype.forEach.call(arguments, function (v, i, a) { a[i] = v * 10; }); "
      "return [x, y, arguments[0]]; })(1, 2);" },
    { "return (function (x, y) { var args = arguments; "
      "return [Array.prototype.map.call(args, function (v, i, a) { return a === args; }), Array.prototype.slice.call(args, 1), "
      "Array.prototype.join.call(args, '+'), Array.prototype.sort.call(args) === args, x, y]; })(3, 1, 2);" },
    { "return (function (a, b) { Array.prototype.reverse.call(arguments); Array.prototype.splice.call(arguments, 0, 1); "
      "return [a, b, arguments.length]; })('x', 'y');" },
    { "return [(function () { return Math.max.apply(null, arguments); })(3, 9, 4), "
      "(function () { return Array.prototype.concat.apply([], arguments); })([1], 2), "
      "Reflect.apply(Math.min, null, { length: 2, 0: 5, 1: 3 }), Reflect.construct(Array, { length: 2, 0: 'a', 1: 'b' }), "
      "Math.max.apply(null, { get length() { return 2; }, 0: 1, 1: 5 })];" },
    // Strings through `call`.
    { "return [Array.prototype.map.call('abc', function (c, i, s) { return c + i + typeof s; }), "
      "Array.prototype.join.call('abc', '-'), Array.prototype.indexOf.call('abc', 'c'), Array.prototype.slice.call('abc', 1), "
      "Array.prototype.filter.call('abc', function (c) { return c !== 'b'; }), "
      "Array.prototype.reduce.call('abc', function (s, c) { return c + s; })];" },
    { "var s = new String('ab'); return Array.prototype.map.call(s, function (c, i, a) { return a === s; });" },
    { "return Array.prototype.reverse.call('abc');" },
    { "return Array.prototype.sort.call('cba');" },
    // Callbacks that write, delete and shrink.
    { "var a = [1, 2, 3, 4]; var seen = []; "
      "a.forEach(function (v, i) { seen.push(v); if (i === 0) { a[2] = 'x'; delete a[3]; } }); return [seen, a];" },
    { "var o = { length: 4, 0: 1, 1: 2, 2: 3, 3: 4 }; var seen = []; "
      "Array.prototype.forEach.call(o, function (v, i) { seen.push(v); if (i === 0) { o[2] = 'x'; delete o[3]; } }); "
      "return [seen, o];" },
    { "var o = { length: 4, 0: 1, 1: 2, 2: 3, 3: 4 }; var seen = []; "
      "var r = Array.prototype.map.call(o, function (v) { seen.push(v); o.length = 1; delete o[2]; return v; }); "
      "return [seen, r, o];" },
    { "var o = { length: 2, 0: 'a', 1: 'b' }; "
      "var r = Array.prototype.filter.call(o, function (v, i) { o[o.length] = 'n'; o.length++; return true; }); "
      "return [r, o];" },
    { "var o = { length: 3, 0: 3, 1: 1, 2: 2 }; var looked = []; "
      "Array.prototype.sort.call(o, function (a, b) { looked.push(o.length); return a - b; }); return [o, looked.length > 0];" },
    // Read-only, getter-only and frozen elements.
    { "var o = { length: 3, 0: 'a', 2: 'c' }; Object.defineProperty(o, 1, { value: 'b', enumerable: true }); "
      "Array.prototype.reverse.call(o); return o;" },
    { "var o = { length: 3, 0: 'c', 2: 'a' }; Object.defineProperty(o, 1, { get: function () { return 'b'; }, enumerable: true }); "
      "Array.prototype.reverse.call(o); return [o[0], o[1], o[2]];" },
    { "var o = { length: 3, 1: 'b', 2: 'c' }; Object.defineProperty(o, 0, { get: function () { return 'a'; } }); "
      "try { Array.prototype.shift.call(o); } catch (e) { return [e.name, o[0], o[1], o[2], o.length]; }" },
    { "var o = Object.freeze({ length: 2, 0: 'a', 1: 'b' }); "
      "return [Array.prototype.join.call(o), Array.prototype.map.call(o, function (v) { return v + v; }), "
      "Array.prototype.slice.call(o)];" },
    { "var o = Object.freeze({ length: 1, 0: 'a' }); return Array.prototype.sort.call(o) === o;" },
    { "var o = Object.freeze({ length: 2, 0: 'b', 1: 'a' }); try { Array.prototype.sort.call(o); } catch (e) { return [e.name, o]; }" },
    { "var a = Object.freeze([2, 1]); try { a.sort(); } catch (e) { return [e.name, a]; }" },
    { "var o = { 0: 'a', 1: 'b' }; Object.defineProperty(o, 'length', { value: 2 }); "
      "try { Array.prototype.splice.call(o, 0, 1); } catch (e) { return [e.name, o]; }" },
    // Frozen and sealed objects: what the method would change is refused,
    // what it leaves as it was is not.
    { "var o = Object.freeze({ length: 3, 0: 1, 1: 2, 2: 1 }); "
      "try { Array.prototype.reverse.call(o); return 'kept'; } catch (e) { return [e.name, o]; }" },
    { "var o = Object.freeze({ length: 1, 0: 'a' }); return [Array.prototype.reverse.call(o) === o, o];" },
    { "var a = Object.freeze([]); return [a.sort() === a, a.reverse() === a, Object.freeze([7]).sort()];" },
    { "var o = Object.freeze({ get length() { return 2; }, 0: 'b', 1: 'a' }); "
      "try { Array.prototype.sort.call(o); } catch (e) { return [e.name, o[0], o[1]]; }" },
    { "var a = Object.freeze([1, 2]); try { a.splice(0, 0); return 'kept'; } catch (e) { return [e.name, a]; }" },
    { "var o = Object.freeze({ length: 0 }); try { Array.prototype.shift.call(o); return 'kept'; } "
      "catch (e) { return [e.name, o]; }" },
    { "var a = Object.freeze(['x']); try { a.unshift(); return 'kept'; } catch (e) { return [e.name, a]; }" },
    { "var o = Object.seal({ length: 3, 0: 'c', 1: 'a', 2: 'b' }); var r = Array.prototype.sort.call(o); "
      "return [r === o, o];" },
    { "var a = Object.seal([3, 1, 2]); return [a.sort(function (x, y) { return x - y; }) === a, a, a.reverse(), "
      "Object.isSealed(a)];" },
    { "var o = Object.seal({ length: 3, 0: 'b', 2: 'a' }); try { Array.prototype.sort.call(o); return 'sorted'; } "
      "catch (e) { return e.name; }" },
    { "var a = Object.seal([1, 2]); try { a.splice(0, 1); return 'spliced'; } catch (e) { return e.name; }" },
    { "var o = Object.preventExtensions({ length: 2, 0: 'b', 1: 'a' }); Array.prototype.sort.call(o); "
      "Array.prototype.reverse.call(o); return o;" },
    // Objects whose length is an accessor, and proxies: the method's
    // changes reach them and nothing else is written.
    { "var o = { get length() { return 3; }, 0: 'a', 2: 'c' }; Object.defineProperty(o, 1, { value: 'b', enumerable: true }); "
      "Array.prototype.reverse.call(o); return o;" },
    { "var t = { length: 3, 0: 'b', 1: 'c', 2: 'a' }; var p = new Proxy(t, {}); Array.prototype.sort.call(p); "
      "return [t, Array.prototype.join.call(p)];" },
    { "var o = { length: 2, 0: 'x' }; var p = new Proxy(o, {}); var r = Array.prototype.splice.call(p, 0, 1, 'y', 'z'); "
      "return [r, o];" },
    // JSON.
    { "return JSON.stringify({ a: [1, 'x', null, undefined, function () {}], b: { c: true } }, null, 1);" },
    { "return [JSON.stringify({ a: 1, b: 2, c: 3 }, ['c', 'a']), JSON.stringify({ toJSON: function () { return 'me'; } }), "
      "JSON.stringify('\\u2028\\n\"')];" },
    { "return [JSON.parse('[1, {\"a\": \"b\"}]'), "
      "JSON.parse('{\"x\": 1, \"y\": [2]}', function (k, v) { return typeof v === 'number' ? v * 2 : v; })];" },
    { "return JSON.parse('{bad');" },
    { "var o = {}; o.me = o; return JSON.stringify(o);" },
    // A key list read as the encoder reads it: numbers, String objects,
    // repeats, other values left out, indices of its prototypes too.
    { "var l = [1, new String('b'), 'a', 'a', true, null, {}]; Object.setPrototypeOf(l, { 7: 'c' }); l.length = 8; "
      "return JSON.stringify({ 1: 'one', a: 1, b: 2, c: 3 }, l);" },
    // Descriptors of many properties: fields inherited, accessors, symbols,
    // and the first that is no descriptor refusing them all.
    { "var d = Object.create({ enumerable: true, writable: true }); d.value = 1; var s = Symbol('k'), p = {}; "
      "p.a = d; p.b = { get: function () { return 2; }, configurable: true }; p[s] = { value: 3 }; "
      "var o = Object.defineProperties({}, p); return [o, Object.keys(o), o[s], Object.getOwnPropertyDescriptor(o, 'b')];" },
    { "var o = {}; try { Object.defineProperties(o, { a: { value: 1 }, b: 5, c: { value: 3 } }); } "
      "catch (e) { return [e.name, Object.keys(o), Object.getOwnPropertyNames(o)]; }" },
    { "return Object.defineProperties({}, { a: { value: 1, get: function () {} } });" },
    { "var o = Object.create(null, { x: { value: 1, enumerable: true }, y: { value: 2 } }); "
      "return [Object.getPrototypeOf(o), o, Object.keys(o)];" },
    { "return [Object.create(Array.prototype, new String('')), Object.defineProperties([], { 0: { value: 'z' } })];" },
    // String searches.
    { "var s = 'abcabc'; return [s.indexOf('c'), s.lastIndexOf('c'), s.includes('ca'), s.startsWith('ab'), s.endsWith('bc'), "
      "s.indexOf('c', 3), s.indexOf(''), s.lastIndexOf('a', 2), s.indexOf('\\u00e9')];" },
    { "return ['a,b,,c'.split(','), 'abc'.split(''), 'a b'.split(' ', 1), 'abc'.replace('b', '[$&]'), "
      "'abc'.replace('b', function (m, at, s) { return m + at + s; }), 'aaa'.replace('a', 'b')];" },
    { "return [String.prototype.indexOf.call(12345, 34), String.prototype.split.call(true, 'u'), new String('abc').includes('bc'), "
      "'abc'.indexOf({ toString: function () { return 'c'; } })];" },
    { "return ['Ab\\u00e9'.toUpperCase(), 'Ab'.toLowerCase(), ' x '.trim(), 'ab'.repeat(3), 'abc'.substr(1, 1), "
      "'abc'.substring(2, 0), 'abc'.slice(-2), String.fromCharCode(72, 105), 'a'.concat(1, null)];" },
    // Exceptions.
    { "return [].reduce(function (s, v) { return s + v; });" },
    { "return Array.prototype.forEach.call(null, function () {});" },
    { "return [1].forEach('not a function');" },
    { "return String.prototype.indexOf.call(undefined, 'a');" },
    { "return 'a'.repeat(-1);" },
    { "return Function.prototype.apply.call(Math.max, null, 5);" },
    { "var s = []; for (var i = 0; i < 90; i++) { var x = { k: i }; x['k' + i] = i; s.push(x); } var o = Object.assign.apply(null, [{}].concat(s)); "
      "return [o.k, o.k0, o.k89, Object.keys(o).length];" },
    { "var o = { length: 2, 0: 1, 1: 2 }; "
      "try { Array.prototype.forEach.call(o, function (v) { if (v === 2) throw new Error('stop at ' + v); }); } "
      "catch (e) { return e.message; }" },
    { "return [3, 1, 2].sort(function () { throw new RangeError('no'); });" },
    { "var o = { length: 3, 0: 'x', 1: 'x', 2: 'x' }; "
      "try { Array.prototype.sort.call(o, function () { throw 'stop'; }); } catch (e) { return [e, o]; }" },
    // The replaced built-ins are what they were: their name, length and
    // source text.
    { "return [Array.prototype.concat, Array.prototype.slice, Array.prototype.join, Array.prototype.sort, Array.prototype.map, "
      "Array.prototype.forEach, Array.prototype.reduce, Array.prototype.splice, Array.prototype.indexOf, "
      "Array.prototype.toLocaleString, Array.prototype.reverse, Array.prototype.shift, Array.prototype.unshift, "
      "Array.prototype.lastIndexOf, Array.prototype.every, Array.prototype.some, Array.prototype.filter, "
      "Array.prototype.reduceRight];" },
    { "return [String.prototype.indexOf, String.prototype.lastIndexOf, String.prototype.includes, String.prototype.startsWith, "
      "String.prototype.endsWith, String.prototype.split, String.prototype.replace, String.prototype.match, "
      "String.prototype.search, String.prototype.repeat, "
      "String.prototype.concat, String.prototype.slice, String.prototype.substring, String.prototype.substr, "
      "String.prototype.toUpperCase, String.prototype.toLowerCase, String.prototype.toLocaleUpperCase, "
      "String.prototype.toLocaleLowerCase, String.prototype.trim, String.fromCharCode];" },
    { "return [Function.prototype.apply, Reflect.apply, Reflect.construct, JSON.stringify, JSON.parse, Object.keys, "
      "Object.getOwnPropertyNames];" },
    { "return [String(Array.prototype.map), String(Array.prototype.concat), String(String.prototype.indexOf), "
      "String(Function.prototype.apply), String(JSON.stringify), String(Object.keys)];" },
    { "return [Object.getOwnPropertyDescriptor(Array.prototype.map, 'length'), "
      "Object.getOwnPropertyDescriptor(Array.prototype.map, 'name'), Object.getOwnPropertyDescriptor(Array.prototype, 'map'), "
      "Object.getOwnPropertyDescriptor(JSON, 'stringify')];" },
    { "return [Object.keys({ b: 1, a: 2 }), Object.keys('ab'), Object.keys([5, , 6]), Object.getOwnPropertyNames('ab')];" },
    // The limits the README names.
    { "return Array.prototype.join.call({ length: 131073 }, '').length;",
      "throws RangeError: \"array too long for join (more than 131072 elements)\"" },
    { "var a = []; a[32768] = 1; return a.sort().length;",
      "throws RangeError: \"array too long for sort (more than 32768 elements)\"" },
    { "return 'a'.repeat(1 << 15).indexOf('a'.repeat(1 << 14));",
      "throws RangeError: \"text too long to search for so long a text\"" },
    { "return '\\u00e9'.repeat(65537).toUpperCase().length;", "throws RangeError: \"text too long for toUpperCase\"" },
    { "return 'abc'.split(/b/);",
      "throws TypeError: \"regular expressions are not supported in Zelto scripts\"" },
    { "var o = { get length() { return 2; }, 0: 'a' }; Object.defineProperty(o, 1, { value: 'b', enumerable: true }); "
      "try { Array.prototype.reverse.call(o); } catch (e) { return [e.name, o]; }",
      "[0:\"TypeError\",1:{0:\"a\",1=\"b\",length:get/set},length:2]" },
    { "var o = { get length() { return 2; }, 0: 1, 1: 2 }; "
      "Array.prototype.forEach.call(o, function (v, i, a) { a[i] = v * 10; }); return [o[0], o[1]];",
      "[0:1,1:2,length:2]" },
};

// Calls with many arguments, through apply: each body once with N 1,000 and
// once with N 65,535, `args` the numbers 0..N-1.
const char* const MANY_ARGUMENTS[] = {
    "var c = args.map(function (i) { return 65 + i % 26; }); var s = String.fromCharCode.apply(null, c); "
    "return [s.length, s.slice(0, 3), s.slice(-2)];",
    "var t = args.map(function (i) { return 'ab'.charAt(i % 2); }); var s = ''.concat.apply('', t); "
    "return [s.length, s.slice(-3), String.prototype.concat.apply('x', args).length];",
    "var a = ['x']; var n = a.unshift.apply(a, args); return [n, a[0], a[N - 1], a[N]];",
    "var a = ['x', 'y']; var r = a.splice.apply(a, [1, 1].concat(args)); return [r, a.length, a[0], a[1], a[N], a[N + 1]];",
    "var a = []; return [a.push.apply(a, args), a[N - 1]];",
    "return [Math.max.apply(null, args), Math.min.apply(Math, args), Reflect.apply(Math.max, null, args)];",
    "var r = Array.prototype.concat.apply([], args); var s = [0].concat.apply([0], args); return [r.length, r[N - 1], s.length];",
    "return [Reflect.construct(Array, args).length, Function.prototype.apply.call(Math.max, null, args)];",
    // An object whose length is an accessor: its copy gets the arguments.
    "var o = { get length() { return this.n; }, set length(v) { this.n = v; }, n: 1, 0: 'x' }; "
    "return [Array.prototype.unshift.apply(o, args), o.n, o[0], o[N]];",
    // Bound with arguments of its own, eight times N in all (more than half
    // the value stack's 1,000,000 places).
    "var f = String.fromCharCode; for (var k = 0; k < 7; k++) f = f.bind.apply(f, [null].concat(args)); "
    "var s = f.apply(null, args); return [s.length, s.charCodeAt(N - 1), s.charCodeAt(8 * N - 1)];",
};

// Assign with 1,000 sources: the program copies one property at a time and
// takes them all; the engine's own assign runs out of its value stack at about
// 90 sources ("cannot push beyond allocated stack").
const SameCase ASSIGN_MANY_SOURCES = {
    "var N = 1000, args = []; for (var i = 0; i < N; i++) args.push(i);\n"
    "var sources = args.map(function (i) { return { k: i }; }); return Object.assign.apply(null, [{}].concat(sources)).k;",
    "999"
};

// With N 1,000 only: the other guarded built-ins, given more arguments than
// they take (the arguments go the same way as above).
const char* const MORE_ARGUMENTS[] = {
    "var n = 0; [1, 2].forEach.apply([1, 2], [function () { n++; }].concat(args)); "
    "return [n, [1, 2, 3].indexOf.apply([1, 2, 3], [2].concat(args)), [3, 1, 2].sort.apply([3, 1, 2], [undefined].concat(args)), "
    "[1, 2].reverse.apply([1, 2], args), [1, 2].join.apply([1, 2], ['+'].concat(args)), [5, 6].slice.apply([5, 6], args), "
    "[4].map.apply([4], [function (v) { return v * 2; }].concat(args)), [1, 2, 3].shift.apply([1, 2, 3], args)];",
    "return ['abcb'.indexOf.apply('abcb', ['b', 2].concat(args)), 'a-b'.split.apply('a-b', ['-', 5].concat(args)), "
    "'aXa'.replace.apply('aXa', ['X', 'y'].concat(args)), 'ab'.startsWith.apply('ab', ['a', 0].concat(args)), "
    "'Ab'.toUpperCase.apply('Ab', args), 'abc'.slice.apply('abc', [1, 3].concat(args)), "
    "'ab'.repeat.apply('ab', [2].concat(args)), ' t '.trim.apply(' t ', args)];",
    "return [Object.keys.apply(null, [{ a: 1 }].concat(args)), JSON.stringify.apply(JSON, [[1], null, 0].concat(args)), "
    "JSON.parse.apply(JSON, ['[2]', null].concat(args)), Object.create.apply(null, [null, { p: { value: 3 } }].concat(args)).p];",
    "var o = { get length() { return this.n; }, set length(v) { this.n = v; }, n: 3, 0: 'x', 1: 'y', 2: 'z' }; "
    "var r = Array.prototype.splice.apply(o, [0, 2].concat(args)); return [r, o.n, o[0], o[N - 1], o[N]];",
};

// Sorts of objects closed to new properties where the plain engine's
// outcome depends on the pivots its sort picks at random, each run anew:
// the program gives `ours` every time, and the plain engine gives it too,
// in some of its runs.
const SameCase PIVOT_CASES[] = {
    { "var o = Object.freeze({ length: 2, 0: 1, 1: 2 }); return Array.prototype.sort.call(o) === o;", "true" },
    { "var a = Object.freeze(['a', 'b']); return [a.sort() === a, a];", "[0:true,1:[0=\"a\",1=\"b\",length:2],length:2]" },
    { "var o = Object.freeze({ length: 3, 0: 'a', 1: 'b', 2: 'c' }); "
      "return Array.prototype.sort.call(o, function (x, y) { return x < y ? -1 : x > y ? 1 : 0; }) === o;", "true" },
    { "var o = Object.seal({ length: 3, 0: 1, 1: 2 }); return [Array.prototype.sort.call(o) === o, 2 in o];",
      "[0:true,1:false,length:2]" },
    { "var o = Object.preventExtensions({ length: 3, 0: 2, 1: 1 }); Array.prototype.sort.call(o); return o;",
      "{0:1,1:2,length:3}" },
};
// Runs of each: the plain engine gives `ours` in about one run in five for
// the longest (so all its runs miss it about once in a million tests), in
// one in two for the others.
constexpr int OUR_PIVOT_RUNS = 16;
constexpr int PLAIN_PIVOT_RUNS = 64;

juce::String Program(const SameCase& c)
{
    return juce::String(SHOW) + c.body + SHOWN;
}

// What each program gives in the plain engine, in order.
std::vector<juce::String> PlainResults(const std::vector<juce::String>& programs, juce::String& why)
{
    const juce::TemporaryFile file("programs");
    juce::MemoryOutputStream text;
    for (const auto& p : programs)
    {
        text << p << "__out;\n";
        text.writeByte(0);
    }
    std::vector<juce::String> results;
    if (!file.getFile().replaceWithData(text.getData(), text.getDataSize()))
    {
        why = "cannot write " + file.getFile().getFullPathName();
        return results;
    }
    juce::ChildProcess plain;
    if (!plain.start(juce::StringArray { ZELTO_PLAIN_ENGINE, file.getFile().getFullPathName() }, juce::ChildProcess::wantStdOut))
    {
        why = "cannot start " ZELTO_PLAIN_ENGINE;
        return results;
    }
    juce::MemoryBlock output;
    char buffer[4096];
    for (int got; (got = plain.readProcessOutput(buffer, (int) sizeof(buffer))) > 0;)
        output.append(buffer, (size_t) got);
    const auto* data = static_cast<const char*>(output.getData());
    for (size_t at = 0; at < output.getSize();)
    {
        size_t end = at;
        while (end < output.getSize() && data[end] != 0)
            ++end;
        results.push_back(juce::String::fromUTF8(data + at, (int) (end - at)));
        at = end + 1;
    }
    // Its output is all there; its end follows at once.
    const bool ended = plain.waitForProcessToFinish(60000);
    if (!ended || plain.getExitCode() != 0 || results.size() != programs.size())
        why << "the plain engine ended with " << (int) plain.getExitCode() << " after " << (int) results.size() << " of "
            << (int) programs.size() << " programs";
    return results;
}

// What a program gives in the program's engine as a run makes it; the
// result comes back through a native, as scripts hand values to the program.
juce::String OurResult(const juce::String& program)
{
    juce::String ours = "(nothing given)";
    juce::DynamicObject::Ptr out(new juce::DynamicObject());
    out->setMethod("give", [&ours](const juce::var::NativeFunctionArgs& a) {
        ours = a.numArguments > 0 ? a.arguments[0].toString() : juce::String();
        return juce::var();
    });
    DukEngine engine;
    engine.registerNativeObject("test", out.get());
    // Short programs: a slow machine must not make one time out.
    const auto outcome = engine.execute(program + "test.give(__out);\n", "case.js", 30.0);
    EXPECT_FALSE(outcome.failed) << outcome.error;
    return ours;
}

// Each case gives what it gives in the plain engine, or its `ours` where a
// limit the README names makes the program differ.
void ExpectWhatThePlainEngineGives(const std::vector<SameCase>& cases)
{
    std::vector<juce::String> programs;
    for (const auto& c : cases)
        programs.push_back(Program(c));
    juce::String why;
    const auto plain = PlainResults(programs, why);
    ASSERT_TRUE(why.isEmpty()) << why;

    for (size_t i = 0; i < programs.size(); ++i)
    {
        const SameCase& c = cases[i];
        SCOPED_TRACE(c.body);
        const juce::String ours = OurResult(programs[i]);
        if (c.ours == nullptr)
            EXPECT_EQ(ours, plain[i]) << c.body;
        else
        {
            EXPECT_EQ(ours, juce::String(c.ours)) << c.body;
            EXPECT_NE(plain[i], juce::String(c.ours)) << "not a difference: " << c.body;
        }
    }
}
} // namespace

TEST(ScriptDifferential, OrdinaryProgramsGiveWhatThePlainEngineGives)
{
    ExpectWhatThePlainEngineGives(std::vector<SameCase>(std::begin(CASES), std::end(CASES)));
}

// Some seconds in the sanitizer build: both engines make and pass 65,535
// arguments a number of times.
TEST(ScriptDifferential, BuiltInsTakeAsManyArgumentsAsInThePlainEngine)
{
    std::vector<std::string> bodies;
    const auto add = [&bodies](int n, const char* body) {
        bodies.push_back("var N = " + std::to_string(n) + ", args = []; for (var i = 0; i < N; i++) args.push(i);\n" + body);
    };
    for (const int n : { 1000, 65535 })
        for (const char* body : MANY_ARGUMENTS)
            add(n, body);
    for (const char* body : MORE_ARGUMENTS)
        add(1000, body);
    std::vector<SameCase> cases;
    for (const auto& b : bodies)
        cases.push_back({ b.c_str() });
    cases.push_back(ASSIGN_MANY_SOURCES);
    ExpectWhatThePlainEngineGives(cases);
}

TEST(ScriptDifferential, ASortOfAnObjectClosedToNewPropertiesWritesOnlyWhatItMoved)
{
    std::vector<juce::String> programs;
    for (const auto& c : PIVOT_CASES)
        for (int run = 0; run < PLAIN_PIVOT_RUNS; ++run)
            programs.push_back(Program({ c.body }));
    juce::String why;
    const auto plain = PlainResults(programs, why);
    ASSERT_TRUE(why.isEmpty()) << why;

    size_t at = 0;
    for (const auto& c : PIVOT_CASES)
    {
        const juce::String ours(c.ours);
        const auto begin = plain.begin() + (std::ptrdiff_t) at;
        at += PLAIN_PIVOT_RUNS;
        EXPECT_NE(std::find(begin, plain.begin() + (std::ptrdiff_t) at, ours), plain.begin() + (std::ptrdiff_t) at)
            << "the plain engine never gives " << c.ours << ": " << c.body;
        const juce::String program = Program({ c.body });
        for (int run = 0; run < OUR_PIVOT_RUNS; ++run)
            EXPECT_EQ(OurResult(program), ours) << c.body;
    }
}
