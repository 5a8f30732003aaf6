-- Lookups: a word search that ignores case ignores accents too ("camara" finds
-- "CÂMARA"). Both sides of the comparison go through kolva.f_unaccent(lower(...)),
-- and the trigram indexes on names are rebuilt on that form in place of upper(), so
-- that the 100k-product search stays an index search.

create extension if not exists unaccent with schema public;

-- A text without accents. unaccent() itself is only stable (its dictionary could
-- change); this wrapper names the dictionary and is immutable, so indexes can be
-- built on it and a searched value folds to a constant when the statement is planned.
create or replace function kolva.f_unaccent(text)
returns text language sql immutable strict parallel safe as $$
    select public.unaccent('public.unaccent'::regdictionary, $1)
$$;

drop index if exists kolva_ger.ix_objeto_custo_descricao_trgm;
create index if not exists ix_objeto_custo_descricao_sem_acento_trgm on kolva_ger.objeto_custo
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);

drop index if exists kolva_ger.ix_empenho_descricao_trgm;
create index if not exists ix_empenho_descricao_sem_acento_trgm on kolva_ger.empenho
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);

drop index if exists kolva_ven.ix_produto_descricao_trgm;
create index if not exists ix_produto_descricao_sem_acento_trgm on kolva_ven.produto
    using gin (kolva.f_unaccent(lower(descricao)) gin_trgm_ops);
