# Shell helpers of the whole-transfer benchmarks (sourced by
# bench/transfer/run.sh and bench/slowlink/run.sh, not run).

# engine_sql <rows>: the in-engine copy of the benchmark table, with the
# target's trigger and secondary index switched off and on around it as
# trovix does, and the generator set.
engine_sql() {
    cat <<EOF
ALTER TRIGGER BENCH_T_BI INACTIVE;
ALTER INDEX IX_BENCH_T_NAME INACTIVE;
COMMIT;
INSERT INTO BENCH_T SELECT * FROM BENCH;
COMMIT;
ALTER TRIGGER BENCH_T_BI ACTIVE;
ALTER INDEX IX_BENCH_T_NAME ACTIVE;
SET GENERATOR GEN_BENCH_T TO $1;
COMMIT;
EOF
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
