#!/usr/bin/env python3
"""Writes the first version of data/storm.csv, autocity.csv and substorm.csv
from the compiled formula dataset (formulas.csv, formulas-more.csv,
lookup.csv).

The committed data/*.csv are the source of truth: ids are stable and users'
custom files refer to them, so once the tables exist they are edited by hand
and this script refuses to overwrite them (use --force only for a fresh start
from a dataset whose rows keep their order).

    python3 tools/convert_formula_data.py DATASET_DIR [--out data] [--force]
"""
import argparse
import csv
import math
import os
import sys

# Province blocks of 1000 ids in the order of the administrative division
# codes; ids stay below 50000 (custom formulas start at 50001).
PROVINCE_BLOCK = {
    '北京': 1000, '天津': 2000, '河北': 3000, '山西': 4000, '内蒙古': 5000,
    '辽宁': 6000, '吉林': 7000, '黑龙江': 8000, '上海': 9000, '江苏': 10000,
    '浙江': 11000, '安徽': 12000, '福建': 13000, '江西': 14000, '山东': 15000,
    '河南': 16000, '湖北': 17000, '湖南': 18000, '广东': 19000, '广西': 20000,
    '海南': 21000, '重庆': 22000, '四川': 23000, '贵州': 24000, '云南': 25000,
    '西藏': 26000, '陕西': 27000, '甘肃': 28000, '青海': 29000, '宁夏': 30000,
    '新疆': 31000,
}
# Ids per city (or zone) of the dataset inside its province block.
CITY_STEP = {'广东': 50, '重庆': 10}
DEFAULT_CITY_STEP = 20

# Formula_Type: symbol + unit, style, logarithm.
UNIT_KIND = {'q': 0x11, 'i_mm_min': 0x22, 'i_mm_h': 0x32}
STYLE_ONE, STYLE_TWO, LG = 0x100, 0x200, 0x1000

# Rows left out, keyed by (province, city, dataset title); the reasons are in
# data/README.md.
LEFT_OUT = {
    ('上海', '上海', '旧式（P幂函数形式）'),
    ('山东', '济南', '给排水手册旧版'),
    ('海南', '海口', '2025修订 总公式I（短历时低重现期）'),
    ('海南', '海口', '2025修订 总公式II（短历时高重现期）'),
    ('海南', '海口', '2025修订 总公式II（长历时）'),
    ('湖北', '武汉', '2020征求意见稿'),
    ('福建', '泉州', '规划局答复（第三方转述，待核实）'),
}

# The city a dataset city is listed under.
RENAME_CITY = {
    ('北京', '北京II区'): '北京',
    ('北京', '北京'): '北京(经典版)',
    ('四川', '成都第2降雨分区'): '成都',
}

# Sources as the engineer reads them in the report: the publication, without
# our research trail (which goes into the provenance column).
SOURCE_FIX = {
    '南京市水务局《关于发布南京市暴雨强度公式的通知》宁水运管〔2024〕32号（查算表2023-12；网站公开2025-06-23，https://shuiwu.nanjing.gov.cn/njsswj/202506/t20250623_5591525.html）':
        '南京市水务局《关于发布南京市暴雨强度公式的通知》宁水运管〔2024〕32号（查算表2023-12，2025-06-23公开）',
    '天津市工程建设标准《天津市城镇雨水径流量计算标准》DB/T 29-236-2016（正文3.2.3–3.2.6，附录A暴雨分区；https://zfcxjs.tj.gov.cn/sylm/gabsycs/xxbzgfgh/202010/W020201029539178321716.pdf）':
        '天津市工程建设标准《天津市城镇雨水径流量计算标准》DB/T 29-236-2016（第3.2.3–3.2.6条，附录A暴雨分区）',
    '合肥市城乡建设局发布新修订暴雨强度公式（2022年第4次修订；人民网安徽频道2022-11-17报道 http://ah.people.com.cn/n2/2022/1117/c227131-40199138.html）':
        '合肥市城乡建设局发布新修订暴雨强度公式（2022年第4次修订，2022-11-17公布）',
    '郑州市自然资源和规划局《关于发布郑州市设计暴雨强度公式及设计雨型的通知》（2023-02-01；2002版同日废止；https://zrzyhghj.zhengzhou.gov.cn/tzgg/6928586.jhtml）':
        '郑州市自然资源和规划局《关于发布郑州市设计暴雨强度公式及设计雨型的通知》（2023-02-01；2002版同日废止）',
    '《武汉市排水防涝系统规划设计标准》（2013）短历时公式（据MikeConverterTools转录者备注）':
        '《武汉市排水防涝系统规划设计标准》（2013）短历时公式',
    '南宁市2015版暴雨强度公式（据MikeConverterTools转录者备注）':
        '南宁市暴雨强度公式（2015版，已被2024版取代）',
    '大连市气象服务中心《大连市中心城区暴雨强度公式及查算图表》（2015-12）；系数读自学术文献':
        '大连市气象服务中心《大连市中心城区暴雨强度公式及查算图表》（2015-12）',
    '重庆市各区县暴雨强度公式（汇编；Chicago_rain_pattern README 引《关于发布重庆市暴雨强度修订公式及设计暴雨雨型的通知》渝建〔2017〕443号）':
        '重庆市各区县暴雨强度公式（《关于发布重庆市暴雨强度修订公式及设计暴雨雨型的通知》渝建〔2017〕443号）',
    '武汉市地方标准 DB4201/T 641-2020（据第三方代码与说明文档转录）':
        '武汉市地方标准 DB4201/T 641-2020（系数与武汉市水务局2020-09公开的《武汉市设计暴雨雨型》征求意见稿相同）',
}

TITLE_FIX = {
    ('湖北', '武汉', 'DB4201/T 641-2020（第三方转录；系数与2020征求意见稿相同）'): 'DB4201/T 641-2020',
    ('湖北', '武汉', '2013旧版 短历时'): '2013版 短历时 0.5≤P≤10',
    ('湖南', '长沙', '2022版 2≤P≤10'): '2022版 2≤P≤10 5≤t≤180',
    ('湖南', '长沙', '2022版 P>10'): '2022版 10<P≤100 5≤t≤180',
    ('山西', '太原', '规划公示稿 中心城区 t<60min'): '规划公示稿 中心城区 t<60min',
    ('山西', '太原', '规划公示稿 中心城区 t>60min'): '规划公示稿 中心城区 t>60min',
}

# Cities whose formula is chosen by P and t (calc_type 2) besides the
# Guangzhou and Shenzhen entries made below.
BY_CONDITION = ['北京I区', '北京', '太原', '长沙', '成都第1降雨分区', '成都', '成都第3降雨分区', '贵阳', '武汉(2013版)']

GUANGZHOU_AREAS = ['广州', '广州花都区', '广州从化区', '广州番禺区', '广州增城区', '广州黄埔区']
SHENZHEN_ZONES = ['深圳西部流域', '深圳中部流域', '深圳东部流域', '深汕特别合作区']


def kind_code(row):
    unit = UNIT_KIND[row['unit']]
    style = STYLE_TWO if row['kind'] == 'two' else STYLE_ONE
    return unit + style + LG


def condition_parts(condition):
    return condition.split('|') if condition else []


def p_range(condition):
    lo = hi = None
    for part in condition_parts(condition):
        if part.startswith('P≥'):
            lo = part[2:]
        elif part.startswith('P≤'):
            hi = part[2:]
    return lo, hi


def single_p(condition):
    return condition_parts(condition)[0][2:]


def is_long(condition):
    return 'T>180' in condition


def no_unary_minus(expr):
    # The evaluator has no unary minus: "(-8.805+34.746LN(…))" is written
    # with the negative term last.
    if expr.startswith('167*(-'):
        inner = expr[len('167*('):-1]
        head, sep, tail = inner[1:].partition('+')
        if sep:
            return '167*(' + tail + '-' + head + ')'
    return expr


def guangdong_rows(area_rows, area, block):
    """Entries of one Guangzhou area or Shenzhen zone."""
    out = []
    shenzhen = area in SHENZHEN_ZONES
    edition = '2024版' if shenzhen else '2022版'
    ids = iter(range(block, block + CITY_STEP['广东']))
    base_area = area_rows[0]['area']

    def add(row, city, title, condition, prior, area_text=base_area, kind_row=None):
        r = dict(row)
        r.update(id=next(ids), city=city, title=title, condition=condition, prior=prior, area=area_text)
        if r['kind'] == 'interval':
            r['a1'] = no_unary_minus(r['a1'])
            r['c'] = '0'
        elif r['kind'] == 'single':
            r['c'] = '0'
        out.append(r)

    intervals = [r for r in area_rows if r['kind'] == 'interval']
    totals = [r for r in area_rows if r['kind'] == 'one']
    singles = [r for r in area_rows if r['kind'] == 'single']
    # At P=10 the 10–100 formula agrees with the published P=10 formula,
    # the 1–10 one does not; the first formula that applies wins.
    intervals.sort(key=lambda r: (is_long(r['condition']), -float(p_range(r['condition'])[0])))
    prior = 10
    for r in intervals:
        lo, hi = p_range(r['condition'])
        dur = '' if shenzhen else ('长历时' if is_long(r['condition']) else '短历时')
        add(r, area, f'{edition} {dur}区间公式 {lo}≤P≤{hi}'.replace('  ', ' '), r['condition'], prior)
        prior += 10
    for r in totals:
        dur = '长历时' if is_long(r['condition']) else '短历时'
        add(r, area, f'{edition} {dur}总公式', r['condition'], prior)
        prior += 10
    short_singles = [r for r in singles if not is_long(r['condition'])]
    long_singles = [r for r in singles if is_long(r['condition'])]
    prior = 10
    for r in short_singles:
        p = single_p(r['condition'])
        if shenzhen:
            title = f'{edition} P={p}'
            area_text = base_area + '（单一重现期公式，适用t≤180min）'
        else:
            title = f'{edition} 短历时 P={p}'
            area_text = base_area + '（短历时单一重现期公式，适用t≤180min）'
        add(r, area + '(单一重现期)', title, 'P=' + p, prior, area_text)
        prior += 10
    prior = 10
    for r in long_singles:
        p = single_p(r['condition'])
        add(r, area + '(长历时单一重现期)', f'{edition} 长历时 P={p}', r['condition'], prior,
            base_area + '（长历时单一重现期公式，适用180<t≤1440min）')
        prior += 10
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('dataset')
    ap.add_argument('--out', default=os.path.join(os.path.dirname(__file__), '..', 'data'))
    ap.add_argument('--force', action='store_true')
    args = ap.parse_args()

    storm_path = os.path.join(args.out, 'storm.csv')
    if not args.force and os.path.exists(storm_path):
        with open(storm_path, encoding='utf-8') as f:
            if 'converted from the formula dataset' in f.read(2000):
                sys.exit('data/storm.csv exists and its ids are fixed; edit it by hand (or --force)')

    rows = []
    for name in ('formulas.csv', 'formulas-more.csv'):
        with open(os.path.join(args.dataset, name), encoding='utf-8', newline='') as f:
            rows += list(csv.DictReader(f))

    kept = []
    for r in rows:
        key = (r['province'], r['city'], r['title'])
        if key in LEFT_OUT:
            continue
        r['title'] = TITLE_FIX.get(key, r['title'])
        r['source'] = SOURCE_FIX.get(r['source'], r['source'])
        if r['province'] == '湖北' and r['city'] == '武汉' and r['kind'] == 'interval':
            r['city'] = '武汉(2013版)'
        r['city'] = RENAME_CITY.get((r['province'], r['city']), r['city'])
        kept.append(r)

    # City blocks in dataset order (before renaming, so that ids follow the
    # dataset's grouping).
    out = []
    city_order = {}
    for r in kept:
        city_order.setdefault(r['province'], [])
        group = r['city'].replace('(2013版)', '')
        if group not in city_order[r['province']]:
            city_order[r['province']].append(group)

    def block_of(province, group):
        step = CITY_STEP.get(province, DEFAULT_CITY_STEP)
        return PROVINCE_BLOCK[province] + step * city_order[province].index(group)

    by_area = {}
    for r in kept:
        if r['province'] == '广东':
            by_area.setdefault(r['city'], []).append(r)
    for area, area_rows in by_area.items():
        out += guangdong_rows(area_rows, area, block_of('广东', area))

    used = {}
    for r in kept:
        if r['province'] == '广东':
            continue
        group = r['city'].replace('(2013版)', '')
        start = block_of(r['province'], group)
        n = used.get(start, 0)
        used[start] = n + 1
        r = dict(r)
        r['id'] = start + n
        if r['kind'] == 'interval':
            # Only the parameters that vary with P are expressions; a numerator
            # a1(1+c·lgP) stays in style one where it can.
            if r['city'] == '贵阳':
                r['a1'], r['c'] = '1887', '0.707'
            else:
                r['c'] = '0'
        out.append(r)

    # Priors: newest first as listed in the dataset, per city entry.
    seen = {}
    for r in out:
        if r['province'] == '广东':
            continue
        k = (r['province'], r['city'])
        seen[k] = seen.get(k, 0) + 10
        r['prior'] = seen[k]

    ids = [r['id'] for r in out]
    assert len(ids) == len(set(ids)), 'duplicate ids'
    assert max(ids) < 50000

    out.sort(key=lambda r: r['id'])
    columns = ['id', 'province', 'city', 'type', 'a1', 'c', 'a1c', 'b', 'n', 'area', 'source', 'title',
               'condition', 'hide', 'prior', 'provenance', 'note']
    with open(storm_path, 'w', encoding='utf-8', newline='') as f:
        f.write('# Formula rows of the built-in database, converted from the formula dataset once;\n'
                '# from then on edited by hand. ids are stable (custom files refer to them), unique and\n'
                '# below 50000, in blocks of 1000 per province. See data/README.md.\n')
        w = csv.writer(f, lineterminator='\n')
        w.writerow(columns)
        for r in out:
            w.writerow([r['id'], r['province'], r['city'], kind_code(r), r['a1'], r['c'], r['a1c'], r['b'], r['n'],
                        r['area'], r['source'], r['title'], r['condition'], '', r['prior'], r['provenance'],
                        r['notes']])

    autocity = []
    for area in GUANGZHOU_AREAS:
        autocity += [(area, 2), (area + '(单一重现期)', 1), (area + '(长历时单一重现期)', 2)]
    for zone in SHENZHEN_ZONES:
        autocity += [(zone, 3), (zone + '(单一重现期)', 4)]
    province_of = {r['city']: r['province'] for r in out}
    for city in BY_CONDITION:
        autocity.append((city, 2))
    with open(os.path.join(args.out, 'autocity.csv'), 'w', encoding='utf-8', newline='') as f:
        f.write('# Cities calculated from P and t. calc_type 1: formula by condition, else interpolated\n'
                '# between return periods; 2: formula by condition; 3: table value of substorm, else\n'
                '# formula by condition; 4: as 2, with the return periods offered as a list.\n'
                '# autocityid is stable: new rows take the next free number.\n')
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['autocityid', 'province', 'city', 'calc_type'])
        zone_id = {}
        for i, (city, calc_type) in enumerate(autocity, start=1):
            assert city in province_of, city
            w.writerow([i, province_of[city], city, calc_type])
            if calc_type == 3:
                zone_id[city] = i

    with open(os.path.join(args.dataset, 'lookup.csv'), encoding='utf-8', newline='') as f:
        lookup = [r for r in csv.DictReader(f) if r['unit'] == 'q']
    with open(os.path.join(args.out, 'substorm.csv'), 'w', encoding='utf-8', newline='') as f:
        f.write('# Official storm intensities q (L/s·ha, type 17) of 《深圳市分流域暴雨强度公式及查算图表（2024版）》,\n'
                '# attached tables 1–4, by zone (autocityid), return period (years) and duration (minutes).\n')
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['autocityid', 'repeatyear', 'stormtime', 'type', 'storm'])
        for r in lookup:
            w.writerow([zone_id[r['city']], r['repeatyear'], r['stormtime'], 0x11, r['value']])


if __name__ == '__main__':
    main()
