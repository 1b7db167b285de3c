# Peer of JsonFirstQuery / JsonCachedQuery: Python's json.loads of the same
# 1 MB document and one lookup, median of several runs, in microseconds.
import json, statistics, time
parts = []
i, size = 0, len('{"rows":[')
while size < (1 << 20):
    row = ('{"id":%d,"name":"item %d","price":%d.25,"tags":["a","b"],"ok":true}' % (i, i, i % 997))
    parts.append(row); size += len(row) + (1 if i else 0); i += 1
doc = '{"rows":[' + ','.join(parts) + ']}'
def once():
    t = time.perf_counter(); d = json.loads(doc); v = d["rows"][1000]["name"]; return time.perf_counter() - t
times = [once() for _ in range(9)]
print("python json.loads + query: median %.0f us over %d bytes" % (statistics.median(times) * 1e6, len(doc)))
d = json.loads(doc)
t = time.perf_counter()
for _ in range(100000): v = d["rows"][1000]["name"]
print("python lookup on parsed dict: %.3f us" % ((time.perf_counter() - t) / 100000 * 1e6))
