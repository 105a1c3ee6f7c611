INSERT INTO "T:X" (A, [B:C]) VALUES (:Val_A, :Val_B) -- :NotMe
/* :NorMe */ WHERE x = ':lit''s' AND y::int = :Val_$1