AS BEGIN /* GEN_ID(X,1) */ -- gen_id(y,1)
 s = 'GEN_ID(Z,1)'; s = q'{GEN_ID(W,1)}'; NEW.ID = NEXT VALUE FOR g_card; x = LAST_GEN_ID; END