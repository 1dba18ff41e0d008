#!/usr/bin/python3
"""Extra tables for an account set shaped like a real one, as SQL for psql.

    generate_scale_set.py --side source --tables 400 --rows 2000000 | psql -d SOURCE
    generate_scale_set.py --side target --tables 400 --rows 2000000 | psql -d TARGET
    generate_scale_set.py --sizes --tables 400 --rows 2000000      # "name rows" lines

Sizes as in a real account set: a tenth of the tables empty, most under 500 rows,
a tenth between 500 and 20,000 (scaled down when ROWS is small), and one table in
fifty large, sharing what is left of ROWS (100k-300k each at the defaults). Five
shapes (bill headers, bill lines, lookups, wide records, operation logs), a few
small tables with a binary column; every table has a primary key, some target
keys are serial, so their sequences are reset. The source side uses the SQL
Server type domains of tools/tds-testserver/sql/source-domains.sql, the target
side what the tool writes into. Rows are made by the server (generate_series), so millions take
seconds; the same arguments always give the same tables.
"""
import argparse
import math
import random
import sys

# (name, source type, target type, value expression over g, the row number)
COLUMNS = {
    "id": ("int", "int", "g"),
    "billcode": ("varchar(30)", "varchar(30)", "'DJ' || lpad(g::text, 9, '0')"),
    "billdate": ("datetime", "timestamp", "timestamp '2020-01-01' + g * interval '37 minutes'"),
    "traderid": ("int", "int", "g % 5000 + 1"),
    "amount": ("money", "numeric(19,4)", "(g % 100000) * 1.25"),
    "memo": ("varchar(200)", "varchar(200)", "case when g % 3 = 0 then null else '备注说明第' || g || '条' end"),
    "flag": ("tinyint", "smallint", "g % 2"),
    "billid": ("int", "int", "g / 4 + 1"),
    "itemno": ("int", "int", "g % 4 + 1"),
    "goodsid": ("int", "int", "g * 7 % 20000 + 1"),
    "qty": ("numeric(18,4)", "numeric(18,4)", "(g % 1000) * 0.5"),
    "price": ("numeric(18,4)", "numeric(18,4)", "(g % 9973) * 0.0125"),
    "total": ("numeric(18,2)", "numeric(18,2)", "(g % 99991) * 0.01"),
    "code": ("varchar(20)", "varchar(20)", "'C' || g"),
    "name": ("varchar(60)", "varchar(60)", "'名称' || g || '号'"),
    "isstop": ("smallint", "smallint", "(g % 17 = 0)::int"),
    "big": ("bigint", "bigint", "g * 1000003::bigint"),
    "rate": ("numeric(9,6)", "numeric(9,6)", "(g % 997) / 997.0"),
    "made": ("datetime", "timestamp", "timestamp '2018-05-01 08:00:00.123' + g * interval '1 second'"),
    "model": ("varchar(40)", "varchar(40)", "'规格型号' || (g % 100)"),
    "remark": ("ntext", "text", "case when g % 5 = 0 then null else repeat('说明', g % 20 + 1) end"),
    "opdate": ("datetime", "timestamp", "timestamp '2023-01-01' + g * interval '11 seconds'"),
    "opid": ("int", "int", "g % 300 + 1"),
    "content": ("varchar(255)", "varchar(255)", "'操作日志：修改单据' || g"),
    "filename": ("varchar(60)", "varchar(60)", "'附件' || g || '.dat'"),
    "data": ("image", "bytea", "decode(repeat(md5(g::text), 4 + g % 8), 'hex')"),
}
# shape: (columns, primary key, whether the target's first key is serial)
SHAPES = [
    (["id", "billcode", "billdate", "traderid", "amount", "memo", "flag"], ["id"], True),
    (["billid", "itemno", "goodsid", "qty", "price", "total"], ["billid", "itemno"], False),
    (["id", "code", "name", "isstop"], ["id"], False),
    (["id", "qty", "big", "price", "total", "rate", "made", "billdate", "name", "model", "memo", "flag"], ["id"], False),
    (["id", "opdate", "opid", "content", "remark"], ["id"], True),
]
BINARY_SHAPE = (["id", "filename", "data"], ["id"], True)


def log_uniform(r, low, high):
    return int(math.exp(r.uniform(math.log(low), math.log(high))))


def sizes(tables, rows, seed):
    """Row counts of the extra tables, in table order."""
    r = random.Random(seed)
    large = max(1, round(tables / 50)) if tables >= 3 else 0
    medium = tables // 10
    empty = tables // 10
    small = tables - large - medium - empty
    counts = [0] * empty + [log_uniform(r, 1, 500) for _ in range(small)]
    mid = [log_uniform(r, 500, 20000) for _ in range(medium)]
    # Medium tables take at most 15% of the rows, so the large ones stay large.
    if mid and sum(mid) > 0.15 * rows:
        mid = [max(1, int(m * 0.15 * rows / sum(mid))) for m in mid]
    counts += mid
    left = max(0, rows - sum(counts))
    weights = [r.uniform(0.55, 1.45) for _ in range(large)]
    counts += [int(left * w / sum(weights)) for w in weights]
    r.shuffle(counts)
    return counts


def table_name(i):
    return "bx_%04d" % (i + 1)


def shape_of(i, count):
    if count and count < 500 and i % 23 == 7:
        return BINARY_SHAPE
    return SHAPES[i % len(SHAPES)]


def emit(side, tables, rows, seed, out):
    w = out.write
    w("set client_min_messages = warning;\n")
    for i, count in enumerate(sizes(tables, rows, seed)):
        name = table_name(i)
        columns, key, serial = shape_of(i, count)
        defs = []
        for c in columns:
            source_type, target_type, _ = COLUMNS[c]
            if side == "target":
                defs.append("%s %s" % (c, "serial" if serial and c == key[0] else target_type))
            else:
                defs.append("%s %s" % (c, source_type))
        w("create table %s (%s);\n" % (name, ", ".join(defs)))
        if side == "source" and count:
            w("insert into %s select %s from generate_series(1, %d) g;\n"
              % (name, ", ".join(COLUMNS[c][2] for c in columns), count))
        # Keyed on both sides, so pg_dump | psql builds the indexes the run fills.
        w("alter table %s add primary key (%s);\n" % (name, ", ".join(key)))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--side", choices=["source", "target"])
    p.add_argument("--sizes", action="store_true", help="print 'table rows' lines instead of SQL")
    p.add_argument("--tables", type=int, default=400)
    p.add_argument("--rows", type=int, default=2000000)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    out = sys.stdout
    out.reconfigure(encoding="utf-8", newline="\n")
    if args.sizes:
        for i, count in enumerate(sizes(args.tables, args.rows, args.seed)):
            out.write("%s %d\n" % (table_name(i), count))
    elif args.side:
        emit(args.side, args.tables, args.rows, args.seed, out)
    else:
        p.error("--side or --sizes is needed")


if __name__ == "__main__":
    main()
